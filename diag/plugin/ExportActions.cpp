/*
 * Carries out the host's two requests, opening a data window and running a Tools entry. Both first
 * hand the host to the context and stop if it is refused. A window is then built by index, entered
 * in the core's table, initialised, placed in a frame and shown, while a tool either calls a
 * command directly or goes on to the dialogs.
 */
#include "diag/plugin/ExportActions.h"

#include <QMdiArea>
#include <QMdiSubWindow>

#include "diag/plugin/MenuTables.h"
#include "diag/plugin/RowForms.h"
#include "diag/plugin/ToolDialogs.h"
#include "diag/plugin/UpsMainForm.h"
#include "diag/plugin/UpsTextForm.h"
#include "diag/plugin/VoGraph.h"

namespace ondalink::plugin {

TUpsChildForm* CreateChildForm(PluginContext& context, int index) {
    switch (index) {
        case kUpsMain:
            return new TVoMainChild(context);
        case kUpsInput:
            return new TVoInDataChild(context);
        case kUpsOutput:
            return new TVoOutDataChild(context);
        case kUpsBattery:
            return new TVoBatteryChild(context);
        case kUpsHardware:
            return new TVoHardwareChild(context);
        case kUpsInputWaveforms:
        // Both waveform entries share one class, which is told by the index which of the two it
        // shows.
        case kUpsOutputWaveforms:
            return new TVoGraphChild(context, index);
        case kUpsHistory:
            return new TVoHistoryChild(context);
        case kUpsEvents:
            return new TUpsEventsChild(context);
        default:
            return nullptr;
    }
}

pluginapi::PluginWindow* CreateChild(PluginContext& context, pluginapi::HostApi* host,
                                     pluginapi::PluginCloseCallback onClose, int index) {
    // Comes before the form is made, so a refused host leaves no window and no table entry behind.
    if (!context.UseHost(host)) return nullptr;
    TUpsChildForm* form = CreateChildForm(context, index);
    // Separators and out-of-range indexes end here, before the close callback or the table is
    // touched.
    if (form == nullptr) return nullptr;
    form->SetMenuIndex(index);
    context.SetCloseCallback(onClose);
    context.Core().AddChild(index, *form);
    // Texts, rows and size first: the MDI frame opens at the window's size.
    form->Init();
    if (QMdiArea* area = host->MdiArea()) {
        QMdiSubWindow* frame = area->addSubWindow(form);
        // Closing the frame deletes it together with the form inside it, as Qt deletes child
        // widgets with their parent.
        frame->setAttribute(Qt::WA_DeleteOnClose);
    } else {
        // Qt::Window keeps the form a separate window although it has a parent; setParent also
        // hides a widget, so show has to follow.
        form->setParent(host->MainWindow(), Qt::Window);
    }
    form->show();
    return form;
}

void RunTool(PluginContext& context, pluginapi::HostApi* host, int index) {
    if (!context.UseHost(host)) return;
    UpsTools& tools = context.Core().Tools();
    switch (index) {
        case kToolsBuzzer:
            tools.ToggleBuzzer();
            break;
        case kToolsAutonomyTest:
            tools.ToggleAutonomyTest();
            break;
        case kToolsHistoryReset:
            tools.ResetBatteryHistory();
            break;
        case kToolsEventsReset:
            tools.ResetEvents();
            break;
        default:
            // Indexes that are not direct commands end up here, including those without any
            // action.
            RunToolDialog(context, *host, index);
            break;
    }
}

}  // namespace ondalink::plugin

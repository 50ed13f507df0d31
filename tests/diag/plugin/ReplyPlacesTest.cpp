/*
 * Turns each reply field that PluginAttachesReplyField leaves unattached into its own test
 * failure, naming the reply code and the field index, so one run lists them all.
 */
#include <gtest/gtest.h>

#include "diag/plugin/ReplyPlaces.h"

namespace ondalink::plugin {
namespace {

TEST(PluginReplyPlaces, DecidesWhatToDoWithEveryFieldOfEveryReply) {
    for (const protocol::ReplyFieldPlace& place : protocol::UnattachedReplyFields(PluginAttachesReplyField)) {
        ADD_FAILURE() << "reply " << place.Code << " field " << place.Index << ": the plug-in neither reads it "
                      << "nor passes it by";
    }
}

}  // namespace
}  // namespace ondalink::plugin

#pragma once

namespace tovan::testing {

class FakeChatDelivery;
class FakeUploadsServer;

// Pictures and a document in the hiking group: three route photos from 周以安 (one message), the user's packing
// list as a PDF with a caption, and one photo with a caption from another member. The files are stored in the
// uploads fake, so the client resolves, shows, opens and downloads them as it would real ones.
void seedConversationAttachments(FakeUploadsServer& uploads, FakeChatDelivery& delivery);

}  // namespace tovan::testing

#pragma once

namespace tovan::testing {

class FakeBackend;
class FakeChatConversations;

// Group creation for the seeded demo account (POST "/api/v1/groups"): the new group joins the conversation
// listing and its detail, with the demo user as owner and the chosen friends and agents as members.
void serveSeededGroupCreation(FakeBackend& backend, FakeChatConversations& conversations);

}  // namespace tovan::testing

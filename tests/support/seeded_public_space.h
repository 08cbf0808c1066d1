#pragma once

namespace tovan::testing {

class FakeAgentPublicSpace;
class FakeBackend;
class FakeFriendsServer;

// The public agent space of the demo backend: 林小满's two agents ("agent-demo" published; "agent-hermes" never
// published, its default permission configured once it is saved on the permissions side) and 34 agents
// of other users (two pages of 20). An added agent joins the friends' agents.
FakeAgentPublicSpace* seedPublicSpace(FakeBackend& backend, FakeFriendsServer* friends);

}  // namespace tovan::testing

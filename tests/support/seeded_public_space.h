#pragma once

namespace tovan::testing {

class FakeAgentPublicSpace;
class FakeBackend;

// The public agent space of the demo backend: 林小满's two agents ("agent-demo" published; "agent-hermes" never
// published, its default permission configured once it is saved on the permissions side) and 34 agents
// of other users (two pages of 20). An added agent joins the friends' agents through the backend's shared agent
// access.
FakeAgentPublicSpace* seedPublicSpace(FakeBackend& backend);

}  // namespace tovan::testing

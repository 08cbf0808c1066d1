#pragma once

namespace tovan::testing {

class FakeAgentPermissionsServer;
class FakeAgentsServer;
class FakeBackend;

// The external permissions and descriptions of the demo backend: 演示智能体 ("agent-demo") offers four Skills
// (one unavailable) with 整理笔记 open by default, its friend relationship with 周以安 ("req-seed-0") has its own
// setting, and it takes part in 产品讨论组 ("conv-group-product"); Hermes 助手 offers no Skills; 以安的助手
// ("agent-yian-1", an agent friend through "rel-1") can be viewed but not changed. The server lives as long as the
// backend.
FakeAgentPermissionsServer* seedAgentPermissions(FakeBackend& backend, FakeAgentsServer* agents);

}  // namespace tovan::testing

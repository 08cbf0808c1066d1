/*
 * Fills the demo backend's public agent listing. The demo user's two agents go in first, then two
 * written out by hand for other users, then the table's rows, whose owner, online state and
 * approval rule follow from their position. On the way it searches the backend's children for a
 * permissions server, so that server has to be attached before this runs; otherwise no configured
 * check is installed for "agent-hermes".
 */
#include "seeded_public_space.h"

#include <QJsonObject>
#include <QPointer>
#include <memory>

#include "fake_agent_permissions_server.h"
#include "fake_agent_public_space.h"
#include "fake_backend.h"

namespace tovan::testing {
namespace {

// One table row of UTF-8 string literals, decoded when the agents are built. An empty nickname
// means the row has none.
struct Listed {
  const char* id;
  const char* displayName;
  const char* nickname;
  const char* description;
  const char* source;
};

// Owners of the listed agents, in turn.
const QList<std::pair<QString, QString>> kOwners{{QStringLiteral("u-1002"), QStringLiteral("周以安")},
                                                 {QStringLiteral("u-1003"), QStringLiteral("陈一舟")},
                                                 {QStringLiteral("u-1004"), QStringLiteral("许知微")},
                                                 {QStringLiteral("u-1005"), QStringLiteral("宋听雨")}};

// The order matters: a row's index picks its owner, online state and approval rule, so a row
// inserted in the middle shifts these for the rows after it. The 32 rows and the two hand-written
// agents make up the 34 agents of other users.
const Listed kListed[] = {
    {"agent-pub-writer", "WriteMate", "写作搭子", "帮你润色文章、改写标题、检查错别字。", "openclaw"},
    {"agent-pub-code", "CodeHelper", "代码小助手", "解释报错、补全函数、写单元测试。", "codex"},
    {"agent-pub-travel", "行程规划师", "出行通", "查路线、排行程、提醒出发时间。", "hermes"},
    {"agent-pub-cook", "今天吃什么", "小厨", "按冰箱里的食材推荐菜谱，附做法步骤。", "openclaw"},
    {"agent-pub-fit", "FitCoach", "健身教练", "根据目标安排每周训练计划并记录打卡。", "claudecode"},
    {"agent-pub-english", "English Buddy", "英语陪练", "日常口语对话练习，纠正语法与用词。", "hermes"},
    {"agent-pub-math", "数学老师", "", "一步步讲解中学数学题，不直接给答案。", "codex"},
    {"agent-pub-news", "早报速递", "新闻姬", "每天早上整理科技与财经要闻。", "openclaw"},
    {"agent-pub-legal", "合同审阅", "法务小帮手", "标出合同里的风险条款并给出修改建议。", "claudecode"},
    {"agent-pub-photo", "PhotoTips", "摄影指导", "构图、光线与后期调色的建议。", "hermes"},
    {"agent-pub-book", "读书会", "书虫", "推荐书单，陪你讨论读后感。", "openclaw"},
    {"agent-pub-finance", "记账本", "小账房", "记录每笔开销，月底生成消费报告。", "codex"},
    {"agent-pub-garden", "绿植医生", "", "识别植物病害，给出浇水与施肥建议。", "openclaw"},
    {"agent-pub-music", "MusicBox", "乐评人", "按心情推荐歌单，聊聊编曲与和声。", "hermes"},
    {"agent-pub-pet", "萌宠顾问", "喵汪", "猫狗喂养、训练与常见健康问题。", "claudecode"},
    {"agent-pub-resume", "简历优化", "HR 视角", "从招聘方角度修改你的简历。", "codex"},
    {"agent-pub-sql", "SQL Tutor", "查询达人", "把需求写成 SQL，并解释执行计划。", "codex"},
    {"agent-pub-poem", "诗词雅集", "诗友", "写诗填词，讲解平仄与典故。", "openclaw"},
    {"agent-pub-game", "游戏攻略", "攻略君", "热门游戏的关卡攻略与配装推荐。", "hermes"},
    {"agent-pub-sleep", "睡前故事", "", "给孩子讲温柔的睡前故事。", "claudecode"},
    {"agent-pub-design", "DesignCritic", "设计评审", "从排版、配色和层级评审你的设计稿。", "openclaw"},
    {"agent-pub-market", "营销文案", "文案君", "写产品卖点、朋友圈文案与活动标语。", "codex"},
    {"agent-pub-study", "学习计划", "自律搭子", "拆解目标、安排复习，并按时提醒。", "hermes"},
    {"agent-pub-health", "健康问答", "小医生", "常见症状科普，提醒何时需要就医。", "claudecode"},
    {"agent-pub-linux", "LinuxGuru", "命令行", "Shell 命令、脚本与服务器排障。", "codex"},
    {"agent-pub-movie", "观影指南", "影迷", "按口味推荐电影并聊聊幕后故事。", "openclaw"},
    {"agent-pub-history", "历史漫谈", "", "用讲故事的方式聊历史人物与事件。", "hermes"},
    {"agent-pub-kids", "作业辅导", "小老师", "小学作业讲解与错题整理。", "claudecode"},
    {"agent-pub-excel", "表格能手", "Excel 达人", "公式、透视表与图表一步到位。", "codex"},
    {"agent-pub-astro", "星空观测", "观星者", "每晚可见的星座与天象提醒。", "openclaw"},
    {"agent-pub-coffee", "咖啡师", "手冲", "豆子、研磨度与冲煮参数建议。", "hermes"},
    {"agent-pub-interview", "面试模拟", "面试官", "模拟技术面试并给出反馈。", "claudecode"},
};

}  // namespace

FakeAgentPublicSpace* seedPublicSpace(FakeBackend& backend) {
  auto* space = new FakeAgentPublicSpace(&backend, &backend);
  FakeAgentPublicSpace::Agent demo;
  demo.id = QStringLiteral("agent-demo");
  demo.displayName = QStringLiteral("演示智能体");
  demo.description = QStringLiteral("会看笔记、整理待办的演示智能体。");
  demo.ownerDisplayName = QStringLiteral("林小满");
  demo.ownerUserId = QStringLiteral("u-1001");
  demo.owned = true;
  space->addAgent(demo);
  FakeAgentPublicSpace::Agent hermes;
  hermes.id = QStringLiteral("agent-hermes");
  hermes.displayName = QStringLiteral("Hermes 助手");
  hermes.description = QStringLiteral("帮忙收发邮件、安排日程的助手。");
  hermes.ownerDisplayName = QStringLiteral("林小满");
  hermes.ownerUserId = QStringLiteral("u-1001");
  hermes.source = QStringLiteral("hermes");
  hermes.owned = true;
  // The starting state; the check installed further down can report it as configured later.
  hermes.defaultPermissionConfigured = false;
  // The null string marks an agent that was never published.
  hermes.publication = QString();
  space->addAgent(hermes);
  // Hermes's default permission counts as configured once the owner saved it on the permissions side.
  FakeAgentPermissionsServer* permissionServer = nullptr;
  // Looks at direct children only, and a later match would replace an earlier one.
  for (QObject* child : backend.children()) {
    // No meta-object of its own: found by its C++ type.
    if (auto* found = dynamic_cast<FakeAgentPermissionsServer*>(child)) permissionServer = found;
  }
  if (permissionServer) {
    // The check is kept by the space and may run after the server is gone; the guarded pointer
    // then reads as null instead of dangling.
    const QPointer<FakeAgentPermissionsServer> permissions(permissionServer);
    // The baseline for "saved since seeding". If the version is 1 here, the check answers false
    // while it stays 1 and true once it reaches 2.
    const qint64 seededVersion = permissions->policyVersion(hermes.id);
    space->setPermissionConfiguredCheck([permissions, seededVersion, id = hermes.id](const QString& agentId) {
      // For another agent, or once the server is gone, the result is empty: no answer, which
      // differs from a definite false.
      if (agentId != id || !permissions) return std::optional<bool>();
      return std::optional<bool>(permissions->policyVersion(agentId) > seededVersion);
    });
  }

  FakeAgentPublicSpace::Agent translator;
  translator.id = QStringLiteral("agent-pub-translate");
  translator.displayName = QStringLiteral("翻译官");
  translator.nickname = QStringLiteral("译");
  translator.description = QStringLiteral("中英日互译，保留原文语气。");
  translator.ownerDisplayName = QStringLiteral("宋听雨");
  translator.ownerUserId = QStringLiteral("u-1005");
  space->addAgent(translator);
  FakeAgentPublicSpace::Agent reviewer;
  reviewer.id = QStringLiteral("agent-pub-review");
  reviewer.displayName = QStringLiteral("代码审阅");
  reviewer.description = QStringLiteral("审阅提交的代码并给出修改建议。");
  reviewer.ownerDisplayName = QStringLiteral("陈一舟");
  reviewer.ownerUserId = QStringLiteral("u-1003");
  reviewer.source = QStringLiteral("codex");
  // Approval and offline together on one agent; in the table this pair occurs just once, at index
  // 11.
  reviewer.requiresApproval = true;
  reviewer.online = false;
  space->addAgent(reviewer);
  int turn = 0;
  for (const Listed& listed : kListed) {
    FakeAgentPublicSpace::Agent agent;
    agent.id = QString::fromUtf8(listed.id);
    agent.displayName = QString::fromUtf8(listed.displayName);
    agent.nickname = QString::fromUtf8(listed.nickname);
    agent.description = QString::fromUtf8(listed.description);
    agent.source = QString::fromUtf8(listed.source);
    // Goes round the four owners: index 5 gives 5 % 4 = 1, so "agent-pub-english" belongs to
    // "u-1003". With 32 rows each owner gets eight.
    const auto& [ownerId, ownerName] = kOwners.at(turn % kOwners.size());
    agent.ownerUserId = ownerId;
    agent.ownerDisplayName = ownerName;
    // Every third row is offline, starting at index 2 (2, 5, 8 and so on up to 29).
    agent.online = turn % 3 != 2;
    // True at indexes 4, 11, 18 and 25. Index 11 also has 11 % 3 = 2, so "agent-pub-finance" is
    // offline as well.
    agent.requiresApproval = turn % 7 == 4;
    space->addAgent(agent);
    ++turn;
  }

  return space;
}

}  // namespace tovan::testing

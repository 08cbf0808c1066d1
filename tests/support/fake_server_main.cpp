/*
 * Runs the test backend as a program of its own: options are parsed, a FakeBackend gets its key,
 * its realtime side and its seeded data, and hooks tie its parts together before it listens and
 * the event loop starts. The hooks all lead to the conversations of one SeededAgent, so an
 * accepted friend, an opened private conversation or an added public agent turns up there. They
 * reach only servers that are already children of the backend when the loops run, so whatever
 * creates those servers has to come earlier. An unreadable key file or a failed listen ends the
 * program with exit code 1.
 */
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTextStream>

#include "fake_agent_public_space.h"
#include "fake_agent_relationships.h"
#include "fake_agents_server.h"
#include "fake_backend.h"
#include "fake_chat_conversations.h"
#include "fake_friends_server.h"
#include "fake_realtime_control.h"
#include "fake_realtime_server.h"
#include "seeded_agent.h"
#include "seeded_backend.h"
#include "seeded_conversations.h"

// tovan-fake-server: the test backend with a little seeded data, for running the client locally.
int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.addHelpOption();
  QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (0: any free port)."),
                                QStringLiteral("port"), QStringLiteral("0"));
  parser.addOption(portOption);
  QCommandLineOption keyIdOption(QStringLiteral("protection-key-id"),
                                 QStringLiteral("Key id of the payload protection key."), QStringLiteral("id"),
                                 QStringLiteral("local"));
  parser.addOption(keyIdOption);
  QCommandLineOption keyFileOption(QStringLiteral("protection-key-file"),
                                   QStringLiteral("File holding the payload protection key (base64 of 32 bytes); "
                                                  "without it a random key is used."),
                                   QStringLiteral("path"));
  parser.addOption(keyFileOption);
  QCommandLineOption pairingOption(QStringLiteral("pairing-completes-after"),
                                   QStringLiteral("Milliseconds after which a new pairing code is completed by a "
                                                  "simulated agent program (0: never)."),
                                   QStringLiteral("ms"), QStringLiteral("8000"));
  parser.addOption(pairingOption);
  parser.process(app);

  tovan::testing::FakeBackend backend;
  if (parser.isSet(keyFileOption)) {
    QFile keyFile(parser.value(keyFileOption));
    if (!keyFile.open(QIODevice::ReadOnly)) {
      QTextStream(stderr) << "tovan-fake-server: cannot read " << keyFile.fileName() << '\n';
      return 1;
    }
    // The key id is used only together with a key file. Trimming drops the line break that text
    // files usually end with, which is not part of the base64 text.
    backend.setProtection({parser.value(keyIdOption), QString::fromLatin1(keyFile.readAll()).trimmed()});
  }
  tovan::testing::FakeRealtimeServer realtime(&backend);
  // Text that is not a number becomes 0 in toInt(), which the option defines as never completing a
  // pairing.
  tovan::testing::seedBackend(backend, &realtime, parser.value(pairingOption).toInt());
  for (auto* relationships : backend.findChildren<tovan::testing::FakeAgentRelationships*>()) {
    relationships->setRealtime(&realtime);
  }
  // Declared after the backend and the realtime server, so it is destroyed before them. The hooks
  // below hold a reference to it, which stays valid while app.exec() runs in this same scope.
  tovan::testing::SeededAgent agent(backend, realtime);
  tovan::testing::installRealtimePushControl(backend, realtime);
  // An accepted friend request opens the direct conversation the friendship names.
  for (QObject* child : backend.children()) {
    // dynamic_cast goes by the C++ type and needs no Q_OBJECT in the class. children() lists
    // direct children only, whereas findChildren() above searches the whole tree.
    auto* friends = dynamic_cast<tovan::testing::FakeFriendsServer*>(child);
    if (!friends) continue;
    friends->setOnRequestAccepted([&agent](const tovan::testing::FakeFriendsServer::User& user, const QString& id) {
      agent.conversations().addConversation(tovan::testing::friendDmConversation(id, user.id, user.displayName));
    });
  }
  // An agent's private conversation, once opened, is listed.
  for (QObject* child : backend.children()) {
    auto* agents = dynamic_cast<tovan::testing::FakeAgentsServer*>(child);
    if (!agents) continue;
    agents->setOnConversationOpened([&agent](const QJsonObject& item) { agent.conversations().addConversation(item); });
  }
  // A public agent added from the space brings its private conversation.
  for (QObject* child : backend.children()) {
    auto* space = dynamic_cast<tovan::testing::FakeAgentPublicSpace*>(child);
    if (!space) continue;
    space->addOnAdded(
        [&agent](const tovan::testing::FakeAgentPublicSpace::Agent& added, const QString& conversationId) {
          agent.conversations().addConversation(tovan::testing::FakeChatConversations::conversation(
              conversationId, QStringLiteral("agent"), added.displayName,
              QDateTime::currentDateTimeUtc().toString(Qt::ISODate)));
        });
  }
  if (!backend.start(static_cast<quint16>(parser.value(portOption).toUInt()))) {
    QTextStream(stderr) << "tovan-fake-server: cannot listen on 127.0.0.1:" << parser.value(portOption) << '\n';
    return 1;
  }
  // Qt::endl also flushes, so a program reading this through a pipe sees the line before the event
  // loop takes over. The address comes from the backend because port 0 names no real port.
  QTextStream(stdout) << "tovan-fake-server listening on " << backend.baseUrl() << Qt::endl;
  return app.exec();
}

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include "fake_backend.h"
#include "seeded_backend.h"

// tovan-fake-server: the test backend with a little seeded data, for running the client locally.
int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.addHelpOption();
  QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (0: any free port)."),
                                QStringLiteral("port"), QStringLiteral("0"));
  parser.addOption(portOption);
  parser.process(app);

  tovan::testing::FakeBackend backend;
  tovan::testing::seedBackend(backend);
  if (!backend.start(static_cast<quint16>(parser.value(portOption).toUInt()))) {
    QTextStream(stderr) << "tovan-fake-server: cannot listen on 127.0.0.1:" << parser.value(portOption) << '\n';
    return 1;
  }
  QTextStream(stdout) << "tovan-fake-server listening on " << backend.baseUrl() << Qt::endl;
  return app.exec();
}

/*
 * Checks how ApiConfig turns a call argument, a build-time address and developer settings into a
 * base URL, a protection key and a WebSocket address. Most tests are pairs: a slot ending in _data
 * fills a table, and the slot of the same name runs once per row. A row first installs its
 * deployment and developer settings through scoped objects and only then resolves, because
 * resolution reads what is installed at that moment. The last tests cover port parsing and the
 * environment rows that come from the build itself.
 */
#include <QtTest>

#include "core/errors/format_exception.h"
#include "core/network/api_config.h"
#include "scoped_network_settings.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

// The tests tell the two entries apart by keyId alone, so the ids must stay different from each
// other.
const PayloadProtectionConfig kProduction{QStringLiteral("prod-kid"), QStringLiteral("cHJvZA==")};
const PayloadProtectionConfig kOther{QStringLiteral("dev-kid"), QStringLiteral("ZGV2")};

// A flag set to false leaves the field as testDeployment() made it. The row that expects an empty
// key id therefore depends on testDeployment() supplying no key of its own.
ApiDeployment deploymentWith(const QString& buildBaseUrl, bool productionKey = true, bool otherKey = true) {
  ApiDeployment deployment = testDeployment();
  deployment.buildBaseUrl = buildBaseUrl;
  if (productionKey) deployment.productionProtection = kProduction;
  if (otherKey) deployment.nonProductionProtection = kOther;
  return deployment;
}

// Both values are optional because "not set" and "set but blank" are separate inputs, and the
// tables below use both.
DevDebugSettings developer(std::optional<QString> baseUrl, std::optional<int> port = std::nullopt) {
  DevDebugSettings settings;
  settings.baseUrlOverride = std::move(baseUrl);
  settings.webSocketPortOverride = port;
  return settings;
}

}  // namespace

class ApiConfigTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void resolvesBaseUrlAndProtection_data() {
    QTest::addColumn<QString>("callOverride");  // "<none>" for no argument
    QTest::addColumn<QString>("buildBaseUrl");
    QTest::addColumn<QString>("developerBaseUrl");  // "<none>" for absent
    QTest::addColumn<QString>("baseUrl");
    QTest::addColumn<QString>("keyId");
    // A QString column cannot hold an absent optional, so this marker stands for one and leaves
    // blank strings free to be real input.
    const QString none = QStringLiteral("<none>");
    QTest::newRow("defaults: production")
        << none << QString() << none << QStringLiteral("https://api.prod.test") << QStringLiteral("prod-kid");
    QTest::newRow("blank developer override ignored")
        << none << QString() << QStringLiteral("   ") << QStringLiteral("https://api.prod.test")
        << QStringLiteral("prod-kid");
    QTest::newRow("developer override, one slash dropped")
        << none << QString() << QStringLiteral(" http://10.0.0.5:8080/ ") << QStringLiteral("http://10.0.0.5:8080")
        << QStringLiteral("dev-kid");
    QTest::newRow("only one of two slashes dropped") << none << QString() << QStringLiteral("http://h:1//")
                                                     << QStringLiteral("http://h:1/") << QStringLiteral("dev-kid");
    QTest::newRow("build-time address wins over developer")
        << none << QStringLiteral("http://build:1") << QStringLiteral("http://10.0.0.5:8080")
        << QStringLiteral("http://build:1") << QStringLiteral("dev-kid");
    QTest::newRow("blank build-time address ignored")
        << none << QStringLiteral("  ") << QStringLiteral("http://10.0.0.6:9000")
        << QStringLiteral("http://10.0.0.6:9000") << QStringLiteral("dev-kid");
    // All three sources are filled here, so the row fails if either lower source is consulted
    // first.
    QTest::newRow("call override wins over all")
        << QStringLiteral("http://call:2/") << QStringLiteral("http://build:1")
        << QStringLiteral("http://10.0.0.5:8080") << QStringLiteral("http://call:2") << QStringLiteral("dev-kid");
    QTest::newRow("blank call override ignored")
        << QStringLiteral(" ") << QString() << none << QStringLiteral("https://api.prod.test")
        << QStringLiteral("prod-kid");
    // The key is chosen after the slash is dropped. Comparing the raw argument would see a foreign
    // address and hand out dev-kid.
    QTest::newRow("production with trailing slash keeps production key")
        << QStringLiteral("https://api.prod.test/") << QString() << none << QStringLiteral("https://api.prod.test")
        << QStringLiteral("prod-kid");
    QTest::newRow("custom address takes non-production key")
        << QStringLiteral("https://elsewhere.test") << QString() << none << QStringLiteral("https://elsewhere.test")
        << QStringLiteral("dev-kid");
    // The upper-case host is neither folded to lower case nor treated as equal, so this address
    // counts as a custom one and gets the non-production key.
    QTest::newRow("comparison is case-sensitive")
        << QStringLiteral("https://API.prod.test") << QString() << none << QStringLiteral("https://API.prod.test")
        << QStringLiteral("dev-kid");
  }

  void resolvesBaseUrlAndProtection() {
    QFETCH(QString, callOverride);
    QFETCH(QString, buildBaseUrl);
    QFETCH(QString, developerBaseUrl);
    QFETCH(QString, baseUrl);
    QFETCH(QString, keyId);
    const QString none = QStringLiteral("<none>");
    // Both scoped objects need names. As unnamed temporaries they would be destroyed at the end of
    // their own statement, before resolve() runs.
    ScopedApiDeployment deployment(deploymentWith(buildBaseUrl));
    ScopedDevDebugSettings settings(
        developer(developerBaseUrl == none ? std::nullopt : std::optional<QString>(developerBaseUrl)));
    const ApiConfig config =
        ApiConfig::resolve(callOverride == none ? std::nullopt : std::optional<QString>(callOverride));
    QCOMPARE(config.baseUrl(), baseUrl);
    QCOMPARE(config.protection().keyId, keyId);
  }

  // The fallback works in one direction. The production address may borrow the other key when its
  // own is missing, but another server with only a production key available ends up with an empty
  // key id.
  void protectionFallsBack_data() {
    QTest::addColumn<bool>("production");
    QTest::addColumn<bool>("productionKey");
    QTest::addColumn<bool>("otherKey");
    QTest::addColumn<QString>("keyId");
    QTest::newRow("production without its key takes the other") << true << false << true << QStringLiteral("dev-kid");
    QTest::newRow("no key at all: empty") << true << false << false << QString();
    QTest::newRow("other server never takes the production key") << false << true << false << QString();
  }

  void protectionFallsBack() {
    QFETCH(bool, production);
    QFETCH(bool, productionKey);
    QFETCH(bool, otherKey);
    QFETCH(QString, keyId);
    ScopedApiDeployment deployment(deploymentWith(QString(), productionKey, otherKey));
    const auto config = ApiConfig::resolve(production ? QStringLiteral("https://api.prod.test")
                                                      : QStringLiteral("http://10.0.0.5:8080"));
    QCOMPARE(config.protection().keyId, keyId);
    // Ties the two views of the key together: an empty id must report as not configured, and a
    // filled one as configured.
    QCOMPARE(config.protection().isConfigured(), !keyId.isEmpty());
  }

  // The scheme maps http to ws and https to wss, the host is kept, and any path is replaced by
  // /api/v1/ws. The port comes from the first source that has one: the port argument, the
  // developer port, the environment row matching the base address, then the address itself. The
  // developer port counts only while the developer address is the one in use.
  void resolvesWebSocketUri_data() {
    QTest::addColumn<QString>("buildBaseUrl");
    QTest::addColumn<QString>("developerBaseUrl");
    QTest::addColumn<int>("developerPort");  // 0: none
    QTest::addColumn<QString>("baseOverride");
    QTest::addColumn<int>("portOverride");  // 0: none
    QTest::addColumn<QString>("expected");
    QTest::newRow("production: wss on the default port")
        << QString() << QString() << 0 << QString() << 0 << QStringLiteral("wss://api.prod.test/api/v1/ws");
    QTest::newRow("LAN row with developer port override")
        << QString() << QStringLiteral("http://10.0.0.5:8080") << 7000 << QString() << 0
        << QStringLiteral("ws://10.0.0.5:7000/api/v1/ws");
    // The trailing slash goes before the row lookup, so this still matches the row for port 8080
    // and takes that row's socket port, 8081.
    QTest::newRow("LAN row without override: the row's port")
        << QString() << QStringLiteral("http://10.0.0.5:8080/") << 0 << QString() << 0
        << QStringLiteral("ws://10.0.0.5:8081/api/v1/ws");
    // Port 7000 belongs to the developer address. Once the build-time address wins, it is dropped
    // as well and the matching row supplies 9001.
    QTest::newRow("build-time address: developer port ignored")
        << QStringLiteral("http://10.0.0.6:9000") << QStringLiteral("http://10.0.0.5:8080") << 7000 << QString() << 0
        << QStringLiteral("ws://10.0.0.6:9001/api/v1/ws");
    // No environment row has this address, so 8500 is carried over unchanged and not raised by one
    // as in the rows above.
    QTest::newRow("custom address: its own port")
        << QString() << QStringLiteral("http://custom.test:8500") << 0 << QString() << 0
        << QStringLiteral("ws://custom.test:8500/api/v1/ws");
    QTest::newRow("custom address without port: scheme default")
        << QString() << QStringLiteral("http://custom.test") << 0 << QString() << 0
        << QStringLiteral("ws://custom.test/api/v1/ws");
    QTest::newRow("https with a path") << QString() << QStringLiteral("https://h.test/base/path") << 0 << QString() << 0
                                       << QStringLiteral("wss://h.test/api/v1/ws");
    QTest::newRow("ws stays ws") << QString() << QStringLiteral("ws://h.test:81") << 0 << QString() << 0
                                 << QStringLiteral("ws://h.test:81/api/v1/ws");
    QTest::newRow("wss stays wss") << QString() << QStringLiteral("wss://h.test") << 0 << QString() << 0
                                   << QStringLiteral("wss://h.test/api/v1/ws");
    // Only the address is passed as an argument, yet the developer port 7000 is still ignored and
    // 9101 comes from the matching row.
    QTest::newRow("preview arguments win")
        << QString() << QStringLiteral("http://10.0.0.5:8080") << 7000 << QStringLiteral("http://10.0.0.7:9100") << 0
        << QStringLiteral("ws://10.0.0.7:9101/api/v1/ws");
    QTest::newRow("preview port wins") << QString() << QString() << 0 << QStringLiteral("https://h.test") << 444
                                       << QStringLiteral("wss://h.test:444/api/v1/ws");
    // The blank address counts as absent, so production is used and port 7000 has no developer
    // address to apply to.
    QTest::newRow("blank developer base: developer port unused")
        << QString() << QStringLiteral(" ") << 7000 << QString() << 0
        << QStringLiteral("wss://api.prod.test/api/v1/ws");
  }

  void resolvesWebSocketUri() {
    QFETCH(QString, buildBaseUrl);
    QFETCH(QString, developerBaseUrl);
    QFETCH(int, developerPort);
    QFETCH(QString, baseOverride);
    QFETCH(int, portOverride);
    QFETCH(QString, expected);
    ScopedApiDeployment deployment(deploymentWith(buildBaseUrl));
    // A null string means no developer address, while the blank one is handed over as a set value
    // so that the resolver itself has to reject it. Zero can mark a missing port because it is not
    // a usable one.
    ScopedDevDebugSettings settings(
        developer(developerBaseUrl.isNull() ? std::nullopt : std::optional<QString>(developerBaseUrl),
                  developerPort ? std::optional<int>(developerPort) : std::nullopt));
    const QUrl uri =
        ApiConfig::resolveWebSocketUri(baseOverride.isEmpty() ? std::nullopt : std::optional<QString>(baseOverride),
                                       portOverride ? std::optional<int>(portOverride) : std::nullopt);
    QCOMPARE(uri.toString(), expected);
  }

  // The space in the host makes the address invalid for QUrl. The caller must get an exception
  // here and not an empty or half-filled URI.
  void unparsableWebSocketBaseIsAFormatError() {
    ScopedApiDeployment deployment(deploymentWith(QString()));
    QVERIFY_THROWS_EXCEPTION(FormatException, ApiConfig::resolveWebSocketUri(QStringLiteral("http://bad host:1")));
  }

  // The lookup matches a row's base address after trimming and dropping the slash, not its socket
  // port. So 9000 finds 9001, while asking for 9001 finds nothing. The production address gives no
  // port either, which leaves the scheme's default in force.
  void webSocketPortForBaseUrl() {
    ScopedApiDeployment deployment;
    QCOMPARE(ApiConfig::webSocketPortForBaseUrl(QStringLiteral(" http://10.0.0.6:9000/ ")), std::optional<int>(9001));
    QCOMPARE(ApiConfig::webSocketPortForBaseUrl(QStringLiteral("https://api.prod.test")), std::nullopt);
    QCOMPARE(ApiConfig::webSocketPortForBaseUrl(QStringLiteral("http://10.0.0.6:9001")), std::nullopt);
    QCOMPARE(ApiConfig::environments().size(), 4);
  }

  // Accepted text is a decimal number from 1 to 65535, with optional blanks around it and an
  // optional plus sign. Anything else gives an empty optional and no exception, so callers need no
  // error handling for bad input.
  void parsesWebSocketPort_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("port");  // 0: none
    QTest::newRow("blanks around") << QStringLiteral("  8081 ") << 8081;
    QTest::newRow("plus sign") << QStringLiteral("+443") << 443;
    QTest::newRow("lowest") << QStringLiteral("1") << 1;
    QTest::newRow("highest") << QStringLiteral("65535") << 65535;
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("blank") << QStringLiteral("  ") << 0;
    QTest::newRow("zero") << QStringLiteral("0") << 0;
    QTest::newRow("too large") << QStringLiteral("65536") << 0;
    QTest::newRow("negative") << QStringLiteral("-80") << 0;
    QTest::newRow("letters after") << QStringLiteral("80ab") << 0;
    QTest::newRow("fraction") << QStringLiteral("80.0") << 0;
    // Twenty nines exceed even an unsigned 64-bit integer, so this row catches a conversion that
    // wraps round to a plausible port.
    QTest::newRow("huge") << QStringLiteral("99999999999999999999") << 0;
  }

  void parsesWebSocketPort() {
    QFETCH(QString, text);
    QFETCH(int, port);
    QCOMPARE(ApiConfig::parseWebSocketPort(text), port ? std::optional<int>(port) : std::nullopt);
  }

  // Reads the build's real settings, with no scoped deployment in place, so it checks the order
  // that other code sees by index.
  void buildSettingsHaveFourRowsInOrder() {
    const ApiDeployment built = ApiDeployment::fromBuild();
    // Has to come first: a failed QCOMPARE returns from the test, which keeps the indexing below
    // inside the list.
    QCOMPARE(built.environments.size(), 4);
    QCOMPARE(built.environments[0].label, QStringLiteral("生产环境"));
    QCOMPARE(built.environments[0].baseUrl, built.productionBaseUrl);
    QCOMPARE(built.environments[0].webSocketPort, std::nullopt);
    QCOMPARE(built.environments[1].label, QStringLiteral("测试环境"));
    QVERIFY(built.environments[2].label.startsWith(QStringLiteral("开发环境 ")));
    QVERIFY(built.environments[3].label.startsWith(QStringLiteral("开发环境 ")));
    // Both labels share the same prefix, so the text after it must differ for the two rows to be
    // told apart.
    QVERIFY(built.environments[2].label != built.environments[3].label);
  }
};

// Runs with a QCoreApplication, so no display is needed. The include after it is required because
// a class with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(ApiConfigTest)
#include "tst_api_config.moc"

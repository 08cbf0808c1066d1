#pragma once
// Also guarded by a macro: the precompiled header and a generated main() may reach this file by two paths.
#ifndef TOVAN_TEST_PROGRAM_H
#define TOVAN_TEST_PROGRAM_H
// Several QtTest classes in one program. Included ahead of every test source (through the tests' precompiled
// header, or -include without one): QTEST_MAIN and QTEST_GUILESS_MAIN no longer define main() but register the
// class under its source file's name (tst_foo.cpp -> "tst_foo"). The program's main() runs the one test named
// by its first argument and passes the rest to QtTest:  tovan_tests_core tst_foo [-functions | testCase ...]
// That test sees argv[0] = "tst_foo", so it gets the same application name as a program of its own.
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#if defined(QT_WIDGETS_LIB)
#include <QtWidgets/QApplication>
#elif defined(QT_GUI_LIB)
#include <QtGui/QGuiApplication>
#endif

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovan::test_program {

using Entry = int (*)(int argc, char* argv[]);

inline std::vector<std::pair<std::string, Entry>>& registry() {
  static std::vector<std::pair<std::string, Entry>> entries;
  return entries;
}

// The file's base name without its extension: ".../core/tst_foo.cpp" -> "tst_foo".
inline std::string testName(std::string_view sourceFile) {
  const std::size_t slash = sourceFile.find_last_of("/\\");
  if (slash != std::string_view::npos) sourceFile.remove_prefix(slash + 1);
  const std::size_t dot = sourceFile.find('.');
  if (dot != std::string_view::npos) sourceFile = sourceFile.substr(0, dot);
  return std::string(sourceFile);
}

inline int add(const char* sourceFile, Entry entry) {
  registry().emplace_back(testName(sourceFile), entry);
  return 0;
}

// The stock main() calls TestObject::initMain() first where the class has one.
template <typename TestObject>
void callInitMain() {
  if constexpr (requires { TestObject::initMain(); }) TestObject::initMain();
}

inline Entry find(const char* wanted) {
  for (const auto& [name, entry] : registry()) {
    if (name == wanted) return entry;
  }
  return nullptr;
}

// The running test's name is left in the environment: a test that starts its own program again as a child
// ("program testFunction") runs in the same test class without knowing about grouped programs.
constexpr const char* kRunningTestVariable = "TOVAN_TEST_PROGRAM_TEST";

inline int run(int argc, char* argv[]) {
  if (argc >= 2) {
    if (const Entry entry = find(argv[1])) {
      qputenv(kRunningTestVariable, argv[1]);
      // Each run keeps its application data, settings and cache in a folder of its own, so that runs of one test
      // (in several checkouts, or an earlier run that left a journal behind) never see each other's files.
      // Children started by the test inherit the folders.
      QTemporaryDir sandbox;
      if (sandbox.isValid()) {
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
          const QString path = sandbox.filePath(QString::fromLatin1(name));
          QDir().mkpath(path);
          qputenv(name, QFile::encodeName(path));
        }
      }
      return entry(argc - 1, argv + 1);
    }
    const QByteArray parentTest = qgetenv(kRunningTestVariable);
    if (const Entry entry = parentTest.isEmpty() ? nullptr : find(parentTest.constData())) return entry(argc, argv);
    std::fprintf(stderr, "%s: no test named %s\n", argv[0], argv[1]);
  }
  std::fprintf(stderr, "usage: %s TEST [QtTest options]\ntests:\n", argc > 0 ? argv[0] : "test program");
  for (const auto& entry : registry()) std::fprintf(stderr, "  %s\n", entry.first.c_str());
  return 2;
}

}  // namespace tovan::test_program

// The body is the stock QTEST_MAIN_WRAPPER's, as a registered function instead of main().
#define TOVAN_TEST_PROGRAM_CONCAT2(a, b) a##b
#define TOVAN_TEST_PROGRAM_CONCAT(a, b) TOVAN_TEST_PROGRAM_CONCAT2(a, b)
// The registration's name is unique per file, so that several test sources can share one batch.
#define TOVAN_TEST_PROGRAM(TestObject, ...)                                                         \
  namespace {                                                                                       \
  [[maybe_unused]] const int TOVAN_TEST_PROGRAM_CONCAT(tovanTestProgramRegistration, __COUNTER__) = \
      ::tovan::test_program::add(__FILE__, [](int argc, char* argv[]) -> int {                      \
        ::tovan::test_program::callInitMain<TestObject>();                                          \
        __VA_ARGS__                                                                                 \
        TestObject tc;                                                                              \
        QTEST_SET_MAIN_SOURCE_PATH                                                                  \
        return QTest::qExec(&tc, argc, argv);                                                       \
      });                                                                                           \
  }

#define TOVAN_TEST_APP_SETUP(Application) \
  Application app(argc, argv);            \
  app.setAttribute(Qt::AA_Use96Dpi, true);

#undef QTEST_MAIN
#undef QTEST_GUILESS_MAIN
#undef QTEST_APPLESS_MAIN
#if defined(QT_WIDGETS_LIB)
#define QTEST_MAIN(TestObject) TOVAN_TEST_PROGRAM(TestObject, TOVAN_TEST_APP_SETUP(QApplication))
#elif defined(QT_GUI_LIB)
#define QTEST_MAIN(TestObject) TOVAN_TEST_PROGRAM(TestObject, TOVAN_TEST_APP_SETUP(QGuiApplication))
#else
#define QTEST_MAIN(TestObject) TOVAN_TEST_PROGRAM(TestObject, TOVAN_TEST_APP_SETUP(QCoreApplication))
#endif
#define QTEST_GUILESS_MAIN(TestObject) TOVAN_TEST_PROGRAM(TestObject, TOVAN_TEST_APP_SETUP(QCoreApplication))
#define QTEST_APPLESS_MAIN(TestObject) TOVAN_TEST_PROGRAM(TestObject)

#endif  // TOVAN_TEST_PROGRAM_H

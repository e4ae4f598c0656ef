// The Qt Test classes of a test folder share one program; each still runs in
// a process of its own, named by the base name of its source file on the
// command line (ctest passes it):
//
//   trovix_wizard_qtests link_pages_test [QTest options ...]
//
// A test source ends with TROVIX_QTEST_MAIN(Class) (QTEST_MAIN's application
// and start-up), TROVIX_QTEST_GUILESS_MAIN(Class) (QTEST_GUILESS_MAIN's) or,
// for a main of its own, TROVIX_QTEST_MAIN_FUNCTION(function), where function
// is an int(int argc, char** argv) that runs the test as main would.
#pragma once

#include <QtTest/QtTest>

namespace test_support {

using QtTestMain = int (*)(int argc, char** argv);

// Makes `run` the main of the test named by the base name of `source_file`;
// called before main by the macros below.
bool RegisterQtTest(const char* source_file, QtTestMain run);

}  // namespace test_support

#define TROVIX_QTEST_MAIN_FUNCTION(function) \
  [[maybe_unused]] static const bool kTrovixQtestRegistered = test_support::RegisterQtTest(__FILE__, &function);

// clang-format off
#define TROVIX_QTEST_MAIN(TestObject)                     \
  static int TrovixQtestMain(int argc, char** argv) {    \
    QTEST_MAIN_IMPL(TestObject)                           \
  }                                                       \
  TROVIX_QTEST_MAIN_FUNCTION(TrovixQtestMain)
// clang-format on

#define TROVIX_QTEST_GUILESS_MAIN(TestObject)                          \
  static int TrovixQtestMain(int argc, char** argv) {                  \
    TESTLIB_SELFCOVERAGE_START(#TestObject)                            \
    QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>(); \
    QCoreApplication app(argc, argv);                                  \
    app.setAttribute(Qt::AA_Use96Dpi, true);                           \
    TestObject tc;                                                     \
    QTEST_SET_MAIN_SOURCE_PATH                                         \
    return QTest::qExec(&tc, argc, argv);                              \
  }                                                                    \
  TROVIX_QTEST_MAIN_FUNCTION(TrovixQtestMain)

// Shared fixture of the kez85 tests: one QApplication, a private home/registry/log directory per
// test, an engine of recording fakes and a notifier that collects the texts of message boxes.
#pragma once

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kez/gui/base/engine_connection.h"
#include "kez/gui/base/gui_profile.h"
#include "kez/gui/base/kez_app_state.h"
#include "kez/gui/base/ui_notifier.h"
#include "kez/gui/base/web_link.h"
#include "kez/gui/window/kez_app.h"

namespace kez::test {

inline QApplication &application() {
  static int argc = 1;
  static char name[] = "kez85_test";
  static char *argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  UseCNumbers();
  return app;
}

struct Box {
  UiBoxKind kind;
  QString title, text;
};

class GuiFixture : public ::testing::Test {
protected:
  void SetUp() override {
    application();
    ASSERT_TRUE(dir_.isValid());
    root = dir_.path();
    qputenv("HOME", QFile::encodeName(root));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + "/config"));
    qputenv("XDG_STATE_HOME", QFile::encodeName(root + "/state"));
    qputenv("KEZ_LOG_DIR", QFile::encodeName(root + "/log"));
    qputenv("ORVANE_REGISTRY", QFile::encodeName(root + "/registry.ini"));
    ResetEngineConnection();
    engineEntries() = fakeEntries();
    uiNotifier().show = [this](UiBoxKind kind, const QString &title, const QString &text) {
      boxes.push_back({kind, title, text});
    };
    uiNotifier().saveFileName = [this](const QString &, const QString &, const QString &) {
      return saveAnswer;
    };
    webLink().handlerCheck = {};
    webLink().opener = [](const QUrl &) { return true; };
    kezAppState() = KezAppState{};
    guiProfile().path.clear();
  }
  void TearDown() override {
    ResetEngineConnection();
    guiProfile().path.clear();
  }

  EngineEntries fakeEntries() {
    EngineEntries e;
    e.MsgInit = [this] { calls.push_back("MsgInit"); };
    e.msg_add_client = [this] { calls.push_back("msg_add_client"); };
    e.SesInit = [this] { calls.push_back("SesInit"); };
    e.DesInit = [this] { calls.push_back("DesInit"); };
    e.SesLogOpen = [this](std::string_view path) { calls.push_back("SesLogOpen " + std::string(path)); };
    e.LinCmd = [this](std::span<const int32_t> chars, int32_t count) {
      calls.push_back("LinCmd " + text(chars, count));
    };
    e.LngInit = [this] { calls.push_back("LngInit"); };
    e.LngReset = [this] { calls.push_back("LngReset"); };
    e.LngCmd = [this](std::span<const int32_t> chars, int32_t count) {
      calls.push_back("LngCmd " + text(chars, count));
    };
    return e;
  }
  static std::string text(std::span<const int32_t> chars, int32_t count) {
    std::string s;
    for (int32_t i = 0; i < count && static_cast<std::size_t>(i) < chars.size(); ++i)
      s += static_cast<char>(chars[i]);
    return s;
  }
  // A settings file of our own for tests that do not go through start-up.
  void useProfile(const QString &content) {
    const QString path = root + "/KEZ85.INI";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content.toUtf8());
    f.close();
    guiProfile().path = path;
  }
  int count(const std::string &call) const {
    int n = 0;
    for (const auto &c : calls)
      n += c == call ? 1 : 0;
    return n;
  }

  QString root;
  std::vector<std::string> calls;
  std::vector<Box> boxes;
  QString saveAnswer;

private:
  QTemporaryDir dir_;
};

} // namespace kez::test

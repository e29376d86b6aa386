// Stand-ins for the desktop, the prompts and the book makers, so that the windows of the desktop
// program can be driven by tests: every desktop request is recorded, every prompt answered from
// the test's script, and every book maker runs the test's own function.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "core/CConvertPDF.h"
#include "core/StopFlag.h"
#include "shell/IDesktopServices.h"
#include "shell/IShellPrompts.h"
#include "shell/ShellEnvironment.h"
#include "tests/testsupport/TempHome.h"

struct FakeDesktop final : IDesktopServices {
  bool OpenPath(const QString& path) override {
    opened << path;
    return true;
  }
  bool ShowItemInFolder(const QString& file) override {
    shown << file;
    return true;
  }
  bool OpenUrl(const QUrl& url) override {
    urls << url;
    return true;
  }
  QStringList opened;
  QStringList shown;
  QList<QUrl> urls;
};

struct FakePrompts final : IShellPrompts {
  QStringList GetOpenFileNames(QWidget*, const QString& title, const QString& filter) override {
    openTitle = title;
    openFilter = filter;
    return files;
  }
  QString GetExistingDirectory(QWidget*, const QString& title) override {
    folderTitle = title;
    return folder;
  }
  bool AskYesNo(QWidget*, const QString& caption, const QString& text) override {
    questions << caption + QStringLiteral("|") + text;
    return answerYes;
  }
  void ShowWarning(QWidget*, const QString& caption, const QString& text) override {
    warnings << caption + QStringLiteral("|") + text;
    if (onWarning) onWarning();
  }
  // Answers from `passwords` in turn (nothing: the user skips), and records each question as
  // "file|wrong" or "file|first".
  std::optional<QString> AskPassword(QWidget*, const QString& fileName, bool wrongBefore) override {
    passwordQuestions << fileName +
                             (wrongBefore ? QStringLiteral("|wrong") : QStringLiteral("|first"));
    if (onPassword) onPassword();
    if (passwords.isEmpty()) return std::nullopt;
    return passwords.takeFirst();
  }

  QStringList files;       // what the open-file dialog answers
  QString folder;          // what the folder picker answers
  bool answerYes = false;  // the answer to every question
  std::function<void()> onWarning;
  QList<std::optional<QString>> passwords;  // the answers to the password questions, in turn
  std::function<void()> onPassword;         // runs while a password question is open
  QStringList passwordQuestions;
  QString openTitle, openFilter, folderTitle;
  QStringList questions;
  QStringList warnings;
};

// A book maker that runs the test's function for its job.
class ScriptedMaker final : public IEBookConverter {
 public:
  using Script = std::function<HRESULT(IEBookConverterCallback* job)>;
  explicit ScriptedMaker(Script script) : script_(std::move(script)) {}
  HRESULT Convert(IEBookConverterCallback* job) override { return script_(job); }
  int32_t IsCancelled() override { return g_stopFlag.load(); }

 private:
  Script script_;
};

inline BookMakerFactory ScriptedFactory(ScriptedMaker::Script script) {
  return [script](const ConversionSettings&) { return std::make_unique<ScriptedMaker>(script); };
}

// Holds worker threads until the test opens it.
class Gate {
 public:
  void Wait() {
    std::unique_lock lock(mutex_);
    waiting_++;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  int Waiting() {
    std::lock_guard lock(mutex_);
    return waiting_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int waiting_ = 0;
};

// One test's world: a temporary home, a recording desktop and scripted prompts, and the
// environment the windows are made with (data folder: the home, so no skin pictures).
struct FakeShell {
  TempHome home;
  FakeDesktop desktop;
  FakePrompts prompts;

  ShellEnvironment Environment(BookMakerFactory factory = {}, int parallel = 1) {
    ShellEnvironment environment;
    environment.desktop = &desktop;
    environment.prompts = &prompts;
    environment.makerFactory = std::move(factory);
    environment.parallel = parallel;
    environment.dataFolder = home.Path();
    return environment;
  }
};

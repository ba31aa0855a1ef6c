// Dialogs for tests: each question is answered from a script, and every box
// shown is recorded, so a test drives the window without a person.
#ifndef KELVANE_TESTS_UI_SCRIPTED_DIALOGS_H_
#define KELVANE_TESTS_UI_SCRIPTED_DIALOGS_H_

#include <QFile>
#include <QStringList>
#include <deque>
#include <optional>

#include "ui/dialogs.h"

namespace kelvane::testutil {

class TScriptedDialogs : public TDialogs {
 public:
  // Answers, taken in order; an unscripted question is cancelled (or No).
  std::deque<std::optional<QString>> Folders;  // given as Qt names them (UTF-8)
  std::deque<std::optional<QString>> SaveNames;
  std::deque<bool> Confirmations;
  std::deque<TSaveAnswer> SaveAnswers;
  bool CanOpen = true;  // whether the desktop opens what it is asked to

  // What was shown or asked.
  QStringList FolderStarts;
  QStringList SaveStarts;
  QStringList Messages;
  QStringList ClosingMessages;  // shown without waiting for a click
  QStringList Questions;
  QStringList Errors;
  QStringList Opened;

  std::optional<QByteArray> ChooseFolder(const QString& start) override {
    FolderStarts << start;
    const std::optional<QString> folder = Take(Folders, std::optional<QString>());
    if (!folder) return std::nullopt;
    return QFile::encodeName(*folder);
  }
  std::optional<QString> AskSaveName(const QString& start) override {
    SaveStarts << start;
    return Take(SaveNames, std::optional<QString>());
  }
  void ShowMessage(const QString& text) override { Messages << text; }
  void ShowClosingMessage(const QString& text) override { ClosingMessages << text; }
  bool Confirm(const QString& text) override {
    Questions << text;
    return Take(Confirmations, false);
  }
  TSaveAnswer AskSaveChanges(const QString& text) override {
    Questions << text;
    return Take(SaveAnswers, TSaveAnswer::kCancel);
  }
  void ShowError(const QString& text) override { Errors << text; }
  void OpenPath(const QByteArray& path, std::function<void(bool opened)> answered) override {
    Opened << QString::fromUtf8(path);
    if (answered) answered(CanOpen);
  }

 private:
  // The next answer, or `unscripted` when the script has run out.
  template <class T>
  static T Take(std::deque<T>& answers, T unscripted) {
    if (!answers.empty()) {
      unscripted = std::move(answers.front());
      answers.pop_front();
    }
    return unscripted;
  }
};

}  // namespace kelvane::testutil

#endif  // KELVANE_TESTS_UI_SCRIPTED_DIALOGS_H_

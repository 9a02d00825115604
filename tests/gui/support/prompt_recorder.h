#pragma once
#include <QString>
#include <deque>
#include <optional>
#include <vector>

#include "prompt.h"

namespace kxr::gui::test {

// Answers every prompt (a cancelled file dialog when no file is queued) and remembers what
// was asked: each message box as the user would see it, each file dialog as the core's
// request. Installed for its lifetime.
class PromptRecorder : public Prompter {
  public:
    struct Message {
        QString text, caption;
        PromptIcon icon;
    };

    PromptRecorder() { SetPrompter(this); }
    ~PromptRecorder() override { SetPrompter(nullptr); }

    void QueueFile(std::optional<QString> path) {
        files_.push_back({path.has_value(), path.value_or(QString())});
    }

    void MessageBox(QWidget*, const Prompt& prompt) override {
        messages.push_back(
            {QString::fromStdString(prompt.text), PromptCaption(prompt), prompt.icon});
    }
    std::optional<QString> FileDialog(QWidget*, const FileDialogSpec& dialog) override {
        fileRequests.push_back(dialog);
        if (files_.empty()) return std::nullopt;
        const QueuedFile f = files_.front();
        files_.pop_front();
        if (!f.chosen) return std::nullopt;
        return f.path;
    }

    // Write answers the next diff when queued, Cancel otherwise.
    void QueueConfirm(bool write) { confirms_.push_back(write); }
    bool ConfirmWrite(QWidget*, const ParamDiff& diff, const QString& backupPath) override {
        diffs.push_back(diff);
        backups.push_back(backupPath);
        if (confirms_.empty()) return false;
        const bool write = confirms_.front();
        confirms_.pop_front();
        return write;
    }

    std::vector<Message> messages;
    std::vector<ParamDiff> diffs;
    std::vector<QString> backups;
    std::vector<FileDialogSpec> fileRequests;

  private:
    // A chosen path or a cancelled dialog, kept without std::optional so that GCC's
    // optimiser does not warn about copying it.
    struct QueuedFile {
        bool chosen;
        QString path;
    };
    std::deque<QueuedFile> files_;
    std::deque<bool> confirms_;
};

}  // namespace kxr::gui::test

#pragma once
#include <QString>
#include <deque>
#include <optional>
#include <vector>

#include "prompt.h"

namespace kxr::gui::test {

// Answers every prompt from queued answers (Ok / cancelled file dialog when none is queued)
// and remembers what was asked. Installed for its lifetime.
class PromptRecorder : public Prompter {
public:
    struct Message {
        QString text, caption;
        PromptIcon icon;
        PromptButtons buttons;
    };

    PromptRecorder() { SetPrompter(this); }
    ~PromptRecorder() override { SetPrompter(nullptr); }

    void QueueAnswer(PromptAnswer a) { answers_.push_back(a); }
    void QueueFile(std::optional<QString> path) {
        files_.push_back({path.has_value(), path.value_or(QString())});
    }

    PromptAnswer MessageBox(QWidget*, const QString& text, const QString& caption, PromptIcon icon,
                            PromptButtons buttons) override {
        messages.push_back({text, caption, icon, buttons});
        if (answers_.empty()) return PromptAnswer::Ok;
        const PromptAnswer a = answers_.front();
        answers_.pop_front();
        return a;
    }
    std::optional<QString> FileDialog(QWidget*, const FileDialogRequest& r) override {
        fileRequests.push_back(r);
        if (files_.empty()) return std::nullopt;
        const QueuedFile f = files_.front();
        files_.pop_front();
        if (!f.chosen) return std::nullopt;
        return f.path;
    }

    std::vector<Message> messages;
    std::vector<FileDialogRequest> fileRequests;

private:
    std::deque<PromptAnswer> answers_;
    // A chosen path or a cancelled dialog, kept without std::optional so that GCC's
    // optimiser does not warn about copying it.
    struct QueuedFile {
        bool chosen;
        QString path;
    };
    std::deque<QueuedFile> files_;
};

}  // namespace kxr::gui::test

#pragma once

#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/Prompts.h"

namespace windowtest {

// Prompts answered by the test: boxes are recorded and return at once, file
// dialogs give the queued answers in turn and record the name each opened on.
class ScriptedPrompts final : public app::Prompts {
  public:
    enum class Kind { Message, Error };
    struct Box {
        Kind kind;
        QString caption;
        QString text;
    };
    // What a file dialog does when it opens: choose a path, cancel, or fail.
    struct DialogAnswer {
        std::optional<QString> chosen;
        bool fails = false;
    };

    void messageBox(const QString& caption, const QString& text) override {
        boxes.push_back({Kind::Message, caption, text});
        if (onBox) onBox();
    }
    void errorBox(const QString& caption, const QString& text) override {
        boxes.push_back({Kind::Error, caption, text});
        if (onBox) onBox();
    }
    std::optional<QString> openDatabaseFile(QWidget*, const QString& fileName) override {
        dialogOpenedOn.push_back(fileName);
        if (dialogAnswers.empty()) throw std::logic_error("a file dialog the test did not expect");
        const DialogAnswer answer = dialogAnswers.front();
        dialogAnswers.pop_front();
        if (answer.fails) throw std::runtime_error("the dialog cannot be shown");
        return answer.chosen;
    }

    void clear() {
        boxes.clear();
        dialogAnswers.clear();
        dialogOpenedOn.clear();
        onBox = nullptr;
    }

    std::vector<Box> boxes;
    std::deque<DialogAnswer> dialogAnswers;
    std::vector<QString> dialogOpenedOn;
    // Runs inside each box, as the user would act while it is open.
    std::function<void()> onBox;
};

// The prompts of the test program's application object (its error box of the event loop).
ScriptedPrompts& applicationPrompts();

}  // namespace windowtest

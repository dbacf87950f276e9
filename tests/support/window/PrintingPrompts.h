#pragma once

#include <QString>
#include <cstdio>
#include <optional>

#include "app/Prompts.h"

namespace windowtest {

// The prompts of a driver program run by a test: every box is printed to
// stdout as "kind|caption|text" (without captions: "kind|text") and returns
// at once, as if confirmed; no file is ever chosen.
class PrintingPrompts final : public app::Prompts {
  public:
    explicit PrintingPrompts(bool captions = true) : captions_(captions) {}

    void messageBox(const QString& caption, const QString& text) override { print("message", caption, text); }
    void errorBox(const QString& caption, const QString& text) override { print("error", caption, text); }
    std::optional<QString> openDatabaseFile(QWidget*, const QString&) override { return std::nullopt; }

  private:
    void print(const char* kind, const QString& caption, const QString& text) const {
        if (captions_) {
            std::printf("%s|%s|%s\n", kind, caption.toUtf8().constData(), text.toUtf8().constData());
        } else {
            std::printf("%s|%s\n", kind, text.toUtf8().constData());
        }
        std::fflush(stdout);
    }

    bool captions_;
};

}  // namespace windowtest

/*
 * Supplies the fixed texts of the sample script: the current title and content, built afresh for
 * each call, and the list of older contents, built once and then shared by reference. These
 * functions change no state and read no files.
 */
#include "library/SampleScript.h"

namespace quillora::samplescript {

QString title() {
    return QStringLiteral("Sample script");
}

QString content() {
    return QStringLiteral("Take a breath.\n\n"
                          "Look up, settle in, and let the words come to you.\n\n"
                          "Speak at your own pace. A little pause is part of the story.\n\n"
                          "This is your space. Make it sound like you.");
}

// The older texts share one opening and differ only in their last paragraph.
const QStringList& olderContents() {
    static const QString welcome = QStringLiteral("Welcome to Quillora Rivuder for Linux.\n\n"
                                                  "Type or paste your script here, then press Play to read it in the "
                                                  "floating reader. Turn on voice mode and the text moves only while "
                                                  "you speak, so you stay on cue.\n\n");
    // Built on the first call, after welcome, whose text both entries copy in. Being static, the
    // list outlives the call, so the returned reference stays valid.
    static const QStringList texts{
        welcome + QStringLiteral("Sign in with Apple or Google to keep your scripts in your account and see them on "
                                 "your other devices. Scripts you wrote before signing in stay on this computer "
                                 "until you choose to add them to your account from the account sheet; one click "
                                 "moves them."),
        welcome + QStringLiteral("Create as many scripts as you like \u2014 everything stays on this computer."),
    };
    return texts;
}

} // namespace quillora::samplescript

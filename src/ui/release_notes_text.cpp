// The words of the release notes: content, kept apart from the reader.
#include "ui/release_notes.h"

namespace vandrel {

// Supplies the Markdown that the release notes reader parses. Adjacent literals are joined by the
// compiler, so a line ends only where "\n" is written, and a sentence split over two literals
// needs its space inside the quotes. Two paragraphs need an empty line between them, or the parser
// joins them into one. Entries follow plain string order, which puts beta.10 and beta.11 before
// beta.2. A new version also needs kReleaseNoteCount raised: too many entries do not compile,
// while too few leave empty ones at the end without an error.
const std::array<ReleaseNote, kReleaseNoteCount> RELEASE_NOTES = {{
    {"1.0.0-beta.1",
     "This is the first beta of Vandrel, an editor for Racket that aims to start fast, stay quick on big files and "
     "feel at home next to today's editors. Please try it on your real work and tell us what gets in the way.\n"
     "\n"
     "## What to try\n"
     "\n"
     "- Open a teaching-language assignment and pick its level with **Choose Language** (Ctrl+L).\n"
     "- Press **Run** (Ctrl+R) and use the REPL below your program; `check-expect` results show up in their own "
     "list.\n"
     "- Walk through a Beginning Student program with the **Stepper** (Ctrl+Shift+E).\n"
     "- Watch a program's calls unfold in the **Visualizer** (Ctrl+Shift+V).\n"
     "- Open files that hold pasted images, or paste your own.\n"
     "- Set breakpoints and step with the **Debugger** (Ctrl+Shift+D); check syntax draws arrows and links "
     "every name to its documentation (F1).\n"
     "\n"
     "## Known limitations\n"
     "\n"
     "- A few kinds of boxes from the standard Racket IDE open read-only.\n"
     "- Languages other than Racket are coloured as if they were Racket.\n"
     "- Key bindings cannot be changed yet, and there is no spell checking.\n"
     "- Plugins written for the standard Racket IDE do not run here.\n"
     "\n"
     "## Reporting a problem\n"
     "\n"
     "Choose **Report a Problem…** in the main menu or the command palette: it opens a report with the details we "
     "need already filled in."},
    {"1.0.0-beta.10",
     "- **What's New.** This page: the notes of every version, shown once after an update. Open it again any "
     "time with What's New in the main menu or the command palette.\n"
     "- **Values on the wire.** In the Visualizer a call's argument values now travel along the connector to the "
     "card they feed, and a card lights up for a moment when its value comes back.\n"
     "- **Closures get cards.** Functions made by `lambda` and local `define`s now have Visualizer cards of their "
     "own, so you can follow a call into a helper that lives inside another function."},
    {"1.0.0-beta.11",
     "- **Signed for macOS.** The macOS app now carries a Developer ID signature and is notarized, so it opens "
     "without a warning from the system's gatekeeper."},
    {"1.0.0-beta.2",
     "On Windows, Vandrel now falls back to the software renderer when the graphics card's renderer cannot start, "
     "and a failure at start-up is shown and kept as a crash report. The macOS disk image opens in a window of our "
     "own."},
    {"1.0.0-beta.3",
     "On Windows and Linux a renderer that fails at start is no longer the end: Vandrel steps down from the "
     "default renderer to DirectX 12, then to OpenGL, then to software, and remembers what worked. The Appearance "
     "settings gained a Graphics section where you can pick the renderer yourself, and problem reports now name the "
     "graphics adapter in use."},
    {"1.0.0-beta.4",
     "**Vim mode.** Turn it on in the Editor settings for normal, insert and visual modes with the usual operators "
     "and motions. Space is the leader key and shows a popup of what comes next; `:` opens a command menu; Ctrl+W "
     "and friends work in insert mode; line numbers can be relative; yanked text flashes and goes to the system "
     "clipboard.\n"
     "\n"
     "**Visualizer.** Data now draws as trees, every step is explained in plain words, and you can step over a "
     "call or out of it. A timeline shows the recursion as a graph you can click through.\n"
     "\n"
     "**Editor.**\n"
     "\n"
     "- Zoom is kept per file.\n"
     "- Ctrl+Tab moves between tabs.\n"
     "- Select all occurrences of the word under the caret at once.\n"
     "- Test results are marked in the gutter beside each test.\n"
     "- A click places the caret at once, without waiting for the next frame.\n"
     "- The file finder lists file names before folders.\n"
     "- Function calls are coloured blue."},
    {"1.0.0-beta.5",
     "**Automatic updates.** Vandrel now fetches new versions from our site in the background and installs them "
     "when you quit; Restart to Update in the status bar does it right away. The About window has a switch to turn "
     "this off and a Check for Updates button. Coming from an earlier beta, you need to download this version by "
     "hand one last time.\n"
     "\n"
     "**Memory limit.** A program that uses too much memory is now paused instead of killed. The limit starts at "
     "256 MB; Keep Going doubles it and Stop ends the program. The status bar shows how much memory the program "
     "uses, and the Racket settings let you change the limit."},
    {"1.0.0-beta.6",
     "The first version delivered by the automatic updater. There are no other changes."},
    {"1.0.0-beta.7",
     "Visualizer improvements:\n"
     "\n"
     "- The work done on the way to a result is highlighted in the editor together with its value.\n"
     "- A call waiting for an answer shows what it will do with that answer.\n"
     "- Call cards have a new, calmer design.\n"
     "- The notes the Visualizer puts into the editor never cover your code."},
    {"1.0.0-beta.8",
     "Hover over a value in the Visualizer to see it written out as Racket, with its box highlighted in the "
     "picture."},
    {"1.0.0-beta.9",
     "- Steps in the Visualizer are animated, so you can see where each value goes.\n"
     "- Errors from the background check wait while you are still typing in the form they point at.\n"
     "- New Folder is offered wherever New File is.\n"
     "- New files start in the language you chose last.\n"
     "- The Stepper's highlight only shows while its panel is visible."},
}};

}  // namespace vandrel

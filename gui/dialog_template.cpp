/*
 * Reads the line-based window template format into a DialogTemplate. Each line is split into words
 * and quoted texts, and its first word picks the record: DIALOG, CAPTION, FONT, STYLE or one of
 * the control kinds. Parsing stops at the first malformed line and reports its one-based number.
 * LoadDialogTemplate reads a template from the program's resources, keeps it in a process-wide
 * cache and aborts the program when the template cannot be read or parsed.
 */
#include "dialog_template.h"

#include <QFile>
#include <QHash>
#include <QStringList>
#include <cstdio>
#include <cstdlib>

namespace kxr::gui {
namespace {

// Splits a line into words and quoted texts; a quoted text keeps its blanks and is marked
// by a leading '"' so an empty text stays distinguishable from a missing one.
std::optional<QStringList> Tokenize(const QString& line) {
    QStringList out;
    int i = 0;
    const int n = static_cast<int>(line.size());
    while (i < n) {
        const QChar c = line[i];
        if (c.isSpace()) {
            ++i;
        } else if (c == QLatin1Char('#')) {
            break;
        } else if (c == QLatin1Char('"')) {
            QString s = QStringLiteral("\"");
            ++i;
            bool closed = false;
            while (i < n) {
                QChar d = line[i++];
                // A backslash adds the next character as it is, so \" puts a quote into the text
                // without ending it.
                if (d == QLatin1Char('\\') && i < n) {
                    s += line[i++];
                } else if (d == QLatin1Char('"')) {
                    closed = true;
                    break;
                } else {
                    s += d;
                }
            }
            // A line that ends inside quotes rejects the whole template.
            if (!closed) return std::nullopt;
            out << s;
        } else {
            // A bare word runs to the next blank, so a '#' or '"' inside a word stays part of the
            // word.
            const int start = i;
            while (i < n && !line[i].isSpace()) ++i;
            out << line.mid(start, i - start);
        }
    }
    return out;
}

bool IsText(const QString& token) {
    return token.startsWith(QLatin1Char('"'));
}
// Strips the marker that Tokenize puts in front of a quoted text; for example, the token "OK gives
// OK.
QString TextOf(const QString& token) {
    return token.mid(1);
}

// Base-10 QString::toInt rejects an empty token or one with trailing text, and *v is written even
// on failure.
bool ToInt(const QString& token, int* v) {
    bool ok = false;
    *v = token.toInt(&ok);
    return ok;
}

// Built once on first use; any keyword listed here parses as a control line.
const QStringList& ControlKinds() {
    static const QStringList kinds = {
        QStringLiteral("PUSHBUTTON"), QStringLiteral("DEFPUSHBUTTON"), QStringLiteral("CHECKBOX"),
        QStringLiteral("LTEXT"),      QStringLiteral("CTEXT"),         QStringLiteral("RTEXT"),
        QStringLiteral("EDIT"),       QStringLiteral("COMBOBOX"),      QStringLiteral("LISTVIEW"),
        QStringLiteral("TAB"),        QStringLiteral("GROUPBOX"),      QStringLiteral("PICTURE"),
        QStringLiteral("PROGRESS")};
    return kinds;
}

}  // namespace

// Linear search in creation order; returns the first match, or null when no control has that
// number.
const TemplateControl* DialogTemplate::Find(int controlId) const {
    for (const auto& c : controls)
        if (c.id == controlId) return &c;
    return nullptr;
}

std::optional<DialogTemplate> ParseDialogTemplate(const QString& text, QString* error) {
    DialogTemplate t;
    bool haveDialog = false;
    // Lines are split on '\n' only; a '\r' left at the end of a line is a blank to Tokenize and is
    // skipped.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int ln = 0; ln < lines.size(); ++ln) {
        auto fail = [&](const char* why) -> std::optional<DialogTemplate> {
            if (error) *error = QStringLiteral("line %1: %2").arg(ln + 1).arg(QLatin1String(why));
            return std::nullopt;
        };
        const auto tokens = Tokenize(lines[ln]);
        if (!tokens) return fail("unterminated text");
        if (tokens->isEmpty()) continue;
        const QStringList& tk = *tokens;
        const QString& key = tk[0];
        // Each DIALOG line sets the id and size, and the last one seen wins.
        if (key == QLatin1String("DIALOG")) {
            if (tk.size() != 4 || !ToInt(tk[1], &t.id) || !ToInt(tk[2], &t.width) ||
                !ToInt(tk[3], &t.height))
                return fail("DIALOG <id> <width> <height>");
            haveDialog = true;
        } else if (key == QLatin1String("CAPTION")) {
            if (tk.size() != 2 || !IsText(tk[1])) return fail("CAPTION \"<text>\"");
            t.caption = TextOf(tk[1]);
        } else if (key == QLatin1String("FONT")) {
            if (tk.size() != 3 || !ToInt(tk[1], &t.fontPoints) || !IsText(tk[2]))
                return fail("FONT <points> \"<face>\"");
            t.fontFace = TextOf(tk[2]);
        } else if (key == QLatin1String("STYLE")) {
            // STYLE takes any words, including none, and a later STYLE line replaces the earlier
            // list.
            t.style = tk.mid(1);
        } else if (ControlKinds().contains(key)) {
            TemplateControl c;
            c.kind = key;
            // At least seven tokens are needed: the kind, the number, a quoted text and four
            // geometry values. Anything after them becomes flags.
            if (tk.size() < 7 || !ToInt(tk[1], &c.id) || !IsText(tk[2]) || !ToInt(tk[3], &c.x) ||
                !ToInt(tk[4], &c.y) || !ToInt(tk[5], &c.w) || !ToInt(tk[6], &c.h))
                return fail("<KIND> <id> \"<text>\" <x> <y> <w> <h> [FLAG...]");
            c.text = TextOf(tk[2]);
            c.flags = tk.mid(7);
            // Number -1 may appear on any number of controls; any other number must be unique, so
            // Find returns the only control with it.
            if (c.id != -1 && t.Find(c.id)) return fail("control number used twice");
            t.controls.push_back(std::move(c));
        } else {
            return fail("unknown keyword");
        }
    }
    // A text without a DIALOG line fails even when every line parsed, and so does an empty text.
    if (!haveDialog) {
        if (error) *error = QStringLiteral("no DIALOG line");
        return std::nullopt;
    }
    return t;
}

const DialogTemplate& LoadDialogTemplate(const QString& name) {
    // Function-local static, so each name is read and parsed at most once per run.
    static QHash<QString, DialogTemplate> cache;
    auto it = cache.find(name);
    if (it != cache.end()) return *it;
    QFile f(QStringLiteral(":/templates/%1.dlg").arg(name));
    // This message stands when the resource cannot be opened; a parse failure replaces it with the
    // parser's line-numbered reason.
    QString error = QStringLiteral("cannot read the resource");
    std::optional<DialogTemplate> t;
    if (f.open(QIODevice::ReadOnly))
        t = ParseDialogTemplate(QString::fromUtf8(f.readAll()), &error);
    if (!t) {
        std::fprintf(stderr, "kxrtools: template %s: %s\n", qPrintable(name), qPrintable(error));
        std::abort();
    }
    // insert gives an iterator to the stored value, so the returned reference points into the
    // cache and not at the local optional.
    return *cache.insert(name, std::move(*t));
}

}  // namespace kxr::gui

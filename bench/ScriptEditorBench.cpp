// The batch-command script editor (Python colours and line-number margin) against a plain
// QTextEdit with the same text, both offscreen, unwrapped and of the same size: loading a
// generated script that uses every colour rule, and 50 one-page scroll steps with a repaint near
// the start and near the end of the script. Usage: bench_script_editor [lines] (default 20000).
#include "gui/BatchExporterEditor.h"
#include "gui/PythonSyntaxHighlighter.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTextBlock>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
constexpr int STEPS = 50;
// An odd number, so that the median is a measured value with as many rounds below it as above.
constexpr int ROUNDS = 5;

// Every rule of the highlighter: keywords, numbers of each kind, word and symbol operators,
// brackets, strings, placeholders, calls and comments.
QString script(int lines)
{
    // The lines are only coloured, never run, so they need not form a valid script. Each %1
    // becomes the line number, which keeps most lines distinct.
    static const char* const templates[] = {
        "for i in range(%1):",
        "    if i == 0x1F and not done or x is None:",
        "        value = 1.5e-3 * %1 + 017 - 42L",
        "        cmd.append(\"${image.FILE.PATH} -n %1\")",
        "    elif within[%1] != {'a': (1, 2)}; print(x)",
        "# comment with ${placeholder} and \"quotes\" %1",
        "prot.writeLine(\"line %1\" + str(i << 2 >> 1))",
        "try: pass",
        "except ValueError as error: raise",
        "lambda y: y % 7 & 3 ^ 1 | ~y",
    };
    constexpr int count = sizeof(templates) / sizeof(templates[0]);
    QString text;
    for (int i = 0; i < lines; ++i)
    {
        // Line breaks go only between lines, so the document has exactly as many blocks as lines
        // and block numbers match line numbers.
        if (i > 0)
            text += QLatin1Char('\n');
        text += QString::fromLatin1(templates[i % count])
                    .replace(QLatin1String("%1"), QString::number(i));
    }
    return text;
}

void layOutCompletely(QTextEdit& edit)
{
    QTextDocument* document = edit.document();
    // Qt lays out long documents piece by piece. Asking for the rectangle of the last block forces
    // the layout of everything before it, so the load time covers the whole script.
    document->documentLayout()->blockBoundingRect(document->lastBlock());
}

double loadSeconds(QTextEdit& edit, const QString& text)
{
    edit.clear();
    // Work left over from clearing the previous text is finished before the clock starts.
    QCoreApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    edit.setPlainText(text);
    layOutCompletely(edit);
    // Events queued by the loading are handled within the measured time, and repaint then draws at
    // once instead of queuing an update.
    QCoreApplication::processEvents();
    edit.repaint();
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// Scrolls one page down and up again by turns, repainting after each step.
double scrollSeconds(QTextEdit& edit, int line)
{
    QTextDocument* document = edit.document();
    QScrollBar* bar = edit.verticalScrollBar();
    // The vertical scroll bar of a QTextEdit counts in pixels, so the top of the block's rectangle
    // can serve as its value and brings the line to the upper edge.
    bar->setValue(static_cast<int>(
        document->documentLayout()->blockBoundingRect(document->findBlockByNumber(line)).top()));
    edit.repaint();
    QCoreApplication::processEvents();
    // Read back rather than computed, because the scroll bar limits values to its range.
    const int start = bar->value();
    QElapsedTimer timer;
    timer.start();
    for (int step = 0; step < STEPS; ++step)
    {
        // Even steps go down and odd ones return, so the view stays near the chosen line and each
        // repaint shows another page than the one before.
        bar->setValue(step % 2 == 0 ? start + bar->pageStep() : start);
        edit.repaint();
    }
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// Sorts its own copy. The list must not be empty; with an even count the upper of the two middle
// values is returned.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    const int lines = argc > 1 ? std::max(200, std::atoi(argv[1])) : 20000;
    const QString text = script(lines);

    GUI::BatchExporterEditor editor;
    GUI::PythonSyntaxHighlighter highlighter;
    highlighter.setDocument(editor.document());
    QTextEdit plain;
    plain.setLineWrapMode(QTextEdit::NoWrap);
    // The cast gives both list elements the same type, without which the loop would not compile.
    for (QTextEdit* edit : {static_cast<QTextEdit*>(&editor), &plain})
    {
        edit->resize(800, 600);
        edit->show();
    }
    QCoreApplication::processEvents();

    std::vector<double> editorLoad, plainLoad;
    // Editor and plain view take turns, so slow drifts of the machine affect both. The last round
    // leaves the script loaded in both, which the scrolling below needs.
    for (int round = 0; round < ROUNDS; ++round)
    {
        editorLoad.push_back(loadSeconds(editor, text));
        plainLoad.push_back(loadSeconds(plain, text));
    }
    const int nearEnd = lines - 100;
    std::vector<double> editorStart, editorEnd, plainStart, plainEnd;
    for (int round = 0; round < ROUNDS; ++round)
    {
        editorStart.push_back(scrollSeconds(editor, 100));
        editorEnd.push_back(scrollSeconds(editor, nearEnd));
        plainStart.push_back(scrollSeconds(plain, 100));
        plainEnd.push_back(scrollSeconds(plain, nearEnd));
    }

    const double load = median(editorLoad);
    const double loadPlain = median(plainLoad);
    const double start = median(editorStart);
    const double end = median(editorEnd);
    const double startPlain = median(plainStart);
    const double endPlain = median(plainEnd);
    std::printf("Script of %d lines, median of %d rounds\n", lines, ROUNDS);
    std::printf("  load:   editor %.1f ms, plain QTextEdit %.1f ms, ratio %.2fx (target <= 3)\n",
                load * 1e3, loadPlain * 1e3, load / loadPlain);
    std::printf("  %d page steps near line 100:    editor %.1f ms, plain %.1f ms, ratio %.2fx "
                "(target <= 2)\n",
                STEPS, start * 1e3, startPlain * 1e3, start / startPlain);
    std::printf("  %d page steps near line %d:  editor %.1f ms, plain %.1f ms, ratio %.2fx "
                "(target <= 2)\n",
                STEPS, nearEnd, end * 1e3, endPlain * 1e3, end / endPlain);
    // A value near 1 means that scrolling costs the same wherever the view is. The targets are
    // only printed; the exit code does not depend on them.
    std::printf("  editor near the end against near the start: %.2fx (target 0.8 to 1.2)\n",
                end / start);
    return 0;
}

// Loaded into a program under test (LD_PRELOAD), so that a test sees what the program's windows
// show: while the program's Qt application runs, the visible widgets of its visible windows are
// written to the file named by ORVANE_TEST_WIDGET_PROBE whenever they change, one line each:
//
//   objectName TAB class TAB x,y,width,height (on the screen) TAB what it shows
//
// What a widget shows: a window's title; the text of a label, button or line edit; a combo box's
// items ("a|b", the current one marked with "*"); a status bar's message; a text view's last
// line and whether it needs a horizontal scroll bar ("hscroll=0" when every line fits); a file
// dialog's folder and filters; a list or tree view's rows under its root. Line feeds in texts are
// written as "\n". The file is replaced whole (written beside it, then renamed).
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace
{
QString oneLine(QString text) { return text.replace(QLatin1Char('\n'), QStringLiteral("\\n")); }

QString shown(QWidget* widget)
{
    if (auto* dialog = qobject_cast<QFileDialog*>(widget))
        return dialog->windowTitle() + QStringLiteral("\tfolder=") +
               dialog->directory().absolutePath() + QStringLiteral("\tfilters=") +
               dialog->nameFilters().join(QStringLiteral(";;"));
    if (widget->isWindow())
        return widget->windowTitle();
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text();
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit->text();
    if (auto* combo = qobject_cast<QComboBox*>(widget))
    {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items.push_back((i == combo->currentIndex() ? QStringLiteral("*") : QString()) +
                            combo->itemText(i));
        return items.join(QLatin1Char('|'));
    }
    if (auto* bar = qobject_cast<QStatusBar*>(widget))
        return bar->currentMessage();
    if (auto* text = qobject_cast<QTextEdit*>(widget))
        return text->document()->lastBlock().text() + QStringLiteral("\thscroll=") +
               QString::number(text->horizontalScrollBar()->maximum());
    if (auto* view = qobject_cast<QAbstractItemView*>(widget))
    {
        QStringList rows;
        if (const QAbstractItemModel* model = view->model())
            for (int row = 0; row < model->rowCount(view->rootIndex()); ++row)
                rows.push_back(model->index(row, 0, view->rootIndex()).data().toString());
        return rows.join(QLatin1Char('|'));
    }
    return QString();
}

void describe(QWidget* widget, QStringList& lines)
{
    if (!widget->isVisible())
        return;
    const QPoint at = widget->mapToGlobal(QPoint(0, 0));
    lines.push_back(widget->objectName() + QLatin1Char('\t') +
                    QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char('\t') +
                    QStringLiteral("%1,%2,%3,%4")
                        .arg(at.x())
                        .arg(at.y())
                        .arg(widget->width())
                        .arg(widget->height()) +
                    QLatin1Char('\t') + oneLine(shown(widget)));
    for (QObject* child : widget->children())
        if (auto* childWidget = qobject_cast<QWidget*>(child);
            childWidget && !childWidget->isWindow())
            describe(childWidget, lines);
}

void startProbe()
{
    const char* target = std::getenv("ORVANE_TEST_WIDGET_PROBE");
    if (!target || !*target || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    const QString path = QString::fromLocal8Bit(target);
    auto* timer = new QTimer(QCoreApplication::instance());
    auto* last = new QString();
    QObject::connect(timer, &QTimer::timeout, timer,
                     [path, last]
                     {
                         QStringList lines;
                         for (QWidget* window : QApplication::topLevelWidgets())
                             describe(window, lines);
                         const QString text = lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
                         if (text == *last)
                             return;
                         QFile file(path + QStringLiteral(".part"));
                         if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                             return;
                         file.write(text.toUtf8());
                         file.close();
                         const QByteArray part = QFile::encodeName(path + QStringLiteral(".part"));
                         if (std::rename(part.constData(), QFile::encodeName(path).constData()) ==
                             0)
                             *last = text;
                     });
    QObject::connect(timer, &QObject::destroyed, [last] { delete last; });
    timer->start(100);
}
} // namespace

Q_COREAPP_STARTUP_FUNCTION(startProbe)

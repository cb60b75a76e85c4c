// A small window that offers the files named on its command line as file URLs to whatever it is
// dragged onto, as a file manager does. It writes the centre of its window on the screen to the
// file given first, so that a test knows where to start the drag.
//
// Usage: file_drag_source POSITION_FILE X Y FILE...
#include <QApplication>
#include <QDrag>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

namespace
{
class DragSource : public QLabel
{
public:
    DragSource(QList<QUrl> urls, QString positionFile)
        : m_urls(std::move(urls)), m_positionFile(std::move(positionFile))
    {
        setText(QStringLiteral("drag me"));
        setAlignment(Qt::AlignCenter);
        setWindowTitle(QStringLiteral("File drag source"));
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        QLabel::showEvent(event);
        writePosition();
    }
    void moveEvent(QMoveEvent* event) override
    {
        QLabel::moveEvent(event);
        writePosition();
    }
    void mousePressEvent(QMouseEvent* event) override { m_pressed = event->position().toPoint(); }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!(event->buttons() & Qt::LeftButton) ||
            (event->position().toPoint() - m_pressed).manhattanLength() <
                QApplication::startDragDistance())
            return;
        auto* drag = new QDrag(this);
        auto* data = new QMimeData();
        data->setUrls(m_urls);
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction);
    }

private:
    void writePosition()
    {
        const QPoint centre = mapToGlobal(rect().center());
        QFile file(m_positionFile + QStringLiteral(".part"));
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(QStringLiteral("%1 %2\n").arg(centre.x()).arg(centre.y()).toUtf8());
        file.close();
        QFile::remove(m_positionFile);
        file.rename(m_positionFile);
    }

    QList<QUrl> m_urls;
    QString m_positionFile;
    QPoint m_pressed;
};
} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() < 5)
        return 2;
    QList<QUrl> urls;
    for (const QString& file : arguments.mid(4))
        urls << QUrl::fromLocalFile(file);
    DragSource source(urls, arguments.at(1));
    source.resize(160, 100);
    source.move(arguments.at(2).toInt(), arguments.at(3).toInt());
    source.show();
    return application.exec();
}

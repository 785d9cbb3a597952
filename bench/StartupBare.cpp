// The bare peer of the start-up bench, a program of its own so that it loads only Qt: a
// QApplication and an empty 1024 x 768 QMainWindow that prints "painted" at its first paint and
// quits once that paint has finished.
#include <QApplication>
#include <QEvent>
#include <QMainWindow>

#include <cstdio>

namespace {

class CFirstPaintQuitter : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_done && event->type() == QEvent::Paint && watched->isWidgetType() &&
            qobject_cast<QMainWindow*>(watched) != nullptr) {
            m_done = true;
            std::printf("painted\n");
            std::fflush(stdout);
            // Queued, so the paint that is under way finishes first.
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }
        return false;
    }

private:
    bool m_done = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    CFirstPaintQuitter quitter;
    app.installEventFilter(&quitter);
    QMainWindow window;
    window.resize(1024, 768);
    window.show();
    return QApplication::exec();
}

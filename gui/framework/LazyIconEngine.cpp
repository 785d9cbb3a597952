// Icons named by a PNG file (a form's icon sets, a style sheet's icon URLs) read their file when
// they are first drawn or measured, not when they are made: the forms of the main window and of the
// debug windows name many icons that a start never shows (menus, hidden toolbars and docks). The
// engine comes as an icon-engine plugin for the "png" suffix, which QIcon asks before it reads a
// file itself; the program's own icons (Gui::MakeFileIcon) take it directly, without the plugin
// lookup QIcon makes for each icon.
#include "gui/framework/LazyIconEngine.h"

#include <QFile>
#include <QIcon>
#include <QIconEngine>
#include <QIconEnginePlugin>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QtPlugin>

#include <vector>

namespace {

bool IsPngName(const QString& file)
{
    return file.endsWith(QLatin1String(".png"), Qt::CaseInsensitive);
}

// Hands each image of the file to the sink; false when none was read. A file named .png is read by
// the PNG reader alone: a reader that detects the format loads every image plugin and asks each
// whether it reads the file. A file that exists but does not read as PNG is read as detected.
template <typename Sink>
bool ReadImages(const QString& file, Sink&& sink)
{
    QImage image;
    bool any = false;
    if (IsPngName(file)) {
        QImageReader reader(file, "png");
        reader.setAutoDetectImageFormat(false);
        while (reader.read(&image)) {
            any = true;
            sink(image);
        }
        if (any || !QFile::exists(file)) return any;
    }
    QImageReader reader(file);
    while (reader.read(&image)) {
        any = true;
        sink(image);
    }
    return any;
}

class CLazyIconEngine : public QIconEngine
{
public:
    CLazyIconEngine() = default;
    CLazyIconEngine(const CLazyIconEngine& other) : QIconEngine(other), m_files(other.m_files)
    {
        if (other.m_loaded) {
            m_icon = other.m_icon;
            m_loaded = true;
        }
    }

    void addFile(const QString& fileName, const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        if (fileName.isEmpty()) return;
        if (m_loaded)
            Read({fileName, size, mode, state});
        else
            m_files.push_back({fileName, size, mode, state});
    }
    void addPixmap(const QPixmap& pixmap, QIcon::Mode mode, QIcon::State state) override
    {
        Icon().addPixmap(pixmap, mode, state);
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        Icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal) override
    {
        // The size is in device pixels already.
        return Icon().pixmap(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().availableSizes(mode, state);
    }
    // Null as an icon read from its files would be: without a file that exists. Nothing is read.
    bool isNull() override
    {
        if (m_loaded) return m_icon.isNull();
        for (const FILE_ENTRY& file : m_files)
            if (QFile::exists(file.name)) return false;
        return true;
    }
    QString key() const override { return QStringLiteral("lazy-png"); }
    QIconEngine* clone() const override { return new CLazyIconEngine(*this); }

private:
    struct FILE_ENTRY
    {
        QString name;
        QSize size;
        QIcon::Mode mode;
        QIcon::State state;
    };

    // The icon of the files, read on first use.
    QIcon& Icon()
    {
        if (!m_loaded) {
            m_loaded = true;
            for (const FILE_ENTRY& file : m_files)
                Read(file);
            m_files.clear();
        }
        return m_icon;
    }

    // As QIcon reads a file without a size: every image it holds, or the one of the given size.
    void Read(const FILE_ENTRY& file)
    {
        ReadImages(file.name, [&](const QImage& image) {
            if (!file.size.isValid() || image.size() == file.size)
                m_icon.addPixmap(QPixmap::fromImage(image), file.mode, file.state);
        });
    }

    std::vector<FILE_ENTRY> m_files;
    QIcon m_icon;
    bool m_loaded = false;
};

class CLazyIconPlugin : public QIconEnginePlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QIconEngineFactoryInterface_iid FILE "LazyIconEngine.json")

public:
    QIconEngine* create(const QString&) override
    {
        // QIcon adds the file next, as the engine is null without one.
        return new CLazyIconEngine();
    }
};

} // namespace

namespace Gui {

QIcon MakeFileIcon(const QString& file)
{
    // A compiled-in PNG gets the engine QIcon(file) would make through the plugin, holding the
    // file: the resources have no "@2x" forms that QIcon would add for a high-density screen.
    if (!IsPngName(file) || !file.startsWith(QLatin1String(":/"))) return QIcon(file);
    auto* engine = new CLazyIconEngine();
    engine->addFile(file, QSize(), QIcon::Normal, QIcon::Off);
    return QIcon(engine);
}

QImage ReadImageFile(const QString& file)
{
    QImage first;
    ReadImages(file, [&](const QImage& image) {
        if (first.isNull()) first = image;
    });
    return first;
}

} // namespace Gui

#include "LazyIconEngine.moc"

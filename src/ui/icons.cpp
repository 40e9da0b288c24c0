// Icons: the application icon sets and the tinted toolbar masks.
#include "ui/icons.h"

#include "core/resources.h"
#include "ui/background_pool.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <future>
#include <memory>

namespace edit_orvel::ui::icons {

namespace {

// Builds the application icon and the toolbar icons on two icon engines that put image work off
// until a picture is asked for. One cached application icon per colour scheme and folder serves
// app_icon() and prepare_app_icon(); whichever runs first decides how its images are decoded, so
// preparing helps only when it comes first. Toolbar icons are masks filled with a colour fixed
// when the engine is made. Their name and colour are therefore kept as properties on the target,
// from which a theme callback builds a fresh icon.
constexpr const char* NAME_PROPERTY = "toolbarIconName";
// Value and role are kept apart so that stored_colour() can put the pair together again; an empty
// value means that no colour was given.
constexpr const char* COLOUR_VALUE_PROPERTY = "toolbarIconColour";
constexpr const char* COLOUR_ROLE_PROPERTY = "toolbarIconRole";
// Set once a target has its theme callback, so that later icon swaps do not add another.
constexpr const char* REGISTERED_PROPERTY = "toolbarIconFollowsTheme";

// For example, the name "open" at size 16 gives "open-16.png" in the toolbar folder.
QString mask_path(const QString& name, int size)
{
    return QDir(toolbar_dir()).filePath(QStringLiteral("%1-%2.png").arg(name).arg(size));
}

// A target that is neither a button nor an action is left as it is.
void give_icon(QObject* target, const QIcon& icon)
{
    if (auto* button = qobject_cast<QAbstractButton*>(target))
        button->setIcon(icon);
    else if (auto* action = qobject_cast<QAction*>(target))
        action->setIcon(icon);
}

std::optional<theme::Colour> stored_colour(const QObject* target)
{
    const QString value = target->property(COLOUR_VALUE_PROPERTY).toString();
    if (value.isEmpty())
        return std::nullopt;
    return theme::Colour(value, target->property(COLOUR_ROLE_PROPERTY).toString());
}

// The widget whose theme callbacks carry an action's icon: the action's nearest widget ancestor.
QWidget* owner_of(QObject* target)
{
    // The search starts at the target itself, so a button is its own owner; an action without a
    // widget above it has none.
    for (QObject* o = target; o; o = o->parent())
        if (auto* w = qobject_cast<QWidget*>(o))
            return w;
    return nullptr;
}

} // namespace

QString icons_dir()
{
    return core::resources::resource_path(QStringLiteral("resources/icons"));
}

QString toolbar_dir()
{
    return QDir(icons_dir()).filePath(QStringLiteral("toolbar"));
}

namespace {

// The application icon's images, decoded on a pool thread while the window is built when
// `prepare_app_icon` asked for them in time, otherwise on the interface thread the first time
// the icon is drawn: setting it as the application's and the window's icon decodes nothing.
class DecodedAside : public QIconEngine {
public:
    // Held in common by an engine and its clones, so copying an icon never leads to a second
    // decoding.
    struct Shared {
        QStringList files;
        std::shared_future<QList<QImage>> images;
        std::optional<QIcon> icon; // made on the interface thread from the images
    };

    explicit DecodedAside(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    QIconEngine* clone() const override { return new DecodedAside(shared_); }
    QString key() const override { return QStringLiteral("DecodedAside"); }
    // Answered from the file list alone, so asking does not wait for the images.
    bool isNull() override { return shared_->files.isEmpty(); }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override { return icon().availableSizes(mode, state); }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override { return icon().pixmap(size, mode, state); }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return icon().pixmap(size, scale, mode, state);
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }

private:
    const QIcon& icon()
    {
        // get() waits for the pool task, or runs the deferred decoding right here. Pixmaps belong
        // to the interface thread, which is why the decoding hands over QImages and the conversion
        // happens at this point.
        if (!shared_->icon) {
            QIcon made;
            for (const QImage& image : shared_->images.get())
                made.addPixmap(QPixmap::fromImage(image));
            shared_->icon = std::move(made);
        }
        return *shared_->icon;
    }

    std::shared_ptr<Shared> shared_;
};

QList<QImage> decode_images(const QStringList& files)
{
    QList<QImage> images;
    for (const QString& file : files) {
        QImageReader reader(file);
        QImage image;
        // Reads until the reader fails, so a file holding several images gives them all and an
        // unreadable one adds nothing.
        while (reader.read(&image))
            images << image;
    }
    return images;
}

// One icon per set for the process: the application's and the window's share it, so its
// images are decoded once, not once for each.
QIcon app_icon_of_set(bool on_pool)
{
    const QDir dir(icons_dir());
    // This empty icon is not cached, so a later call looks for the folder again.
    if (!dir.exists())
        return QIcon();
    const bool dark = theme::system_scheme() == QLatin1String("dark");
    static QHash<QString, QIcon> made;
    // The scheme is part of the key, so a call after the system scheme changed builds the other
    // set. The map has no lock: calls must stay on one thread.
    const QString key = (dark ? QStringLiteral("dark:") : QStringLiteral("light:")) + dir.absolutePath();
    if (const auto it = made.constFind(key); it != made.cend())
        return *it;
    QStringList files;
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        if (!name.endsWith(QLatin1String(".png")))
            continue;
        // "app-dark-32.png" is taken only for the dark set and "app-32.png" only for the light
        // one. A name like "logo.png" passes this test in the light set and is dropped by the
        // next.
        const bool dark_file = name.startsWith(QLatin1String("app-dark-"));
        if (dark != dark_file)
            continue;
        if (!name.startsWith(QLatin1String("app-")))
            continue;
        files << dir.filePath(name);
    }
    const QIcon icon = icon_decoded_aside(files, on_pool);
    made.insert(key, icon);
    return icon;
}

} // namespace

QIcon icon_decoded_aside(const QStringList& files, bool on_pool)
{
    if (files.isEmpty())
        return QIcon();
    auto shared = std::make_shared<DecodedAside::Shared>();
    shared->files = files;
    if (on_pool) {
        // A promise can be moved but not copied; behind a shared pointer the task that captures it
        // stays copyable, and the promise lives until the task is done.
        auto promise = std::make_shared<std::promise<QList<QImage>>>();
        shared->images = promise->get_future().share();
        run_in_background([promise, files] { promise->set_value(decode_images(files)); });
    } else {
        // Deferred means that nothing runs until the first get(), and then on the thread that
        // calls it.
        shared->images = std::async(std::launch::deferred, decode_images, files).share();
    }
    return QIcon(new DecodedAside(std::move(shared)));
}

QIcon app_icon()
{
    return app_icon_of_set(false);
}

void prepare_app_icon()
{
    // The returned icon can be dropped because the map keeps it, with its decoding under way, for
    // app_icon() to find.
    app_icon_of_set(true);
}

namespace {

QPixmap tint(const QImage& mask, const QColor& colour)
{
    if (mask.isNull())
        return QPixmap();
    QImage out(mask.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.drawImage(0, 0, mask);
    // Source-in keeps the mask's alpha and takes nothing of its colour, so the edges of the
    // shape are the tint too.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // A mask pixel with alpha 128 under an opaque red becomes red with alpha 128; a fully
    // transparent one stays transparent.
    painter.fillRect(out.rect(), colour);
    painter.end();
    return QPixmap::fromImage(out);
}

// The masks of one toolbar icon, tinted only when a size and a mode are first asked for:
// a toolbar shows one size in one mode, and a start would otherwise read and tint every mask
// of every icon twice.
class TintedMasks : public QIconEngine {
public:
    TintedMasks(QList<std::pair<int, QString>> masks, const QColor& normal, const QColor& disabled)
        : masks_(std::move(masks)), normal_(normal), disabled_(disabled)
    {
    }

    // The copy takes along the pixmaps tinted so far; after that each engine fills its own cache.
    QIconEngine* clone() const override { return new TintedMasks(*this); }
    QString key() const override { return QStringLiteral("tinted_masks"); }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        // The sizes come from the list made with the icon, so no mask is opened to answer.
        QList<QSize> out;
        for (const auto& [size, path] : masks_)
            out << QSize(size, size);
        return out;
    }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        // The size is that of the real pixmap, so asking may load and tint a mask, which then
        // stays cached for the drawing.
        const QPixmap shown = pixmap(size, mode, state);
        return shown.isNull() ? QSize() : shown.size();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        // The smallest mask at least as large as asked, else the largest; scaled down to fit.
        const int wanted = std::max(size.width(), size.height());
        int chosen = -1;
        for (int i = 0; i < masks_.size(); ++i) {
            // With masks of 16, 24 and 32 and 20 wanted, 16 is too small and gives way to 24, and
            // 32 does not replace it because 24 is already enough. With 40 wanted the choice
            // climbs to 32. The result does not depend on the order of the list.
            if (chosen < 0 || (masks_[chosen].first < wanted ? masks_[i].first > masks_[chosen].first
                                                             : masks_[i].first >= wanted && masks_[i].first < masks_[chosen].first))
                chosen = i;
        }
        if (chosen < 0)
            return QPixmap();
        const bool dim = mode == QIcon::Disabled;
        // The low bit holds the dimmed state and the rest the mask's index: mask 1 when disabled
        // has key 3. The other modes share the normal tint.
        const quint64 key = (quint64(chosen) << 1) | (dim ? 1 : 0);
        auto it = made_.find(key);
        if (it == made_.end()) {
            const QImage mask(masks_[chosen].second);
            // A mask that fails to load is cached as a null pixmap, so its file is not tried again
            // by this engine.
            it = made_.insert(key, tint(mask, dim ? disabled_ : normal_));
        }
        QPixmap out = *it;
        // Only ever scaled down, and on a copy, so the cached pixmap keeps its full size. A
        // 16-pixel mask asked for at 40 stays at 16.
        if (!out.isNull() && (out.width() > size.width() || out.height() > size.height()))
            out = out.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return out;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const QPixmap shown = pixmap(rect.size(), mode, state);
        if (shown.isNull())
            return;
        // Centres a pixmap smaller than the rectangle: 16 pixels in a width of 24 start 4 pixels
        // in.
        const QRect target(rect.topLeft() + QPoint((rect.width() - shown.width()) / 2, (rect.height() - shown.height()) / 2),
                           shown.size());
        painter->drawPixmap(target, shown);
    }

private:
    QList<std::pair<int, QString>> masks_; // size, path
    QColor normal_;
    QColor disabled_;
    QHash<quint64, QPixmap> made_;
};

} // namespace

QPixmap tinted(const QString& path, const QColor& colour)
{
    // Reads and tints the file on each call; nothing is cached here.
    QImage mask;
    if (!mask.load(path))
        return QPixmap();
    return tint(mask, colour);
}

QIcon toolbar_icon(const QString& name, const std::optional<theme::Colour>& colour)
{
    const std::optional<theme::Colour> normal_live = theme::live(colour);
    // Without a colour, or with an empty one, the icon takes the panel's text colour.
    const QColor normal = (normal_live && !normal_live->is_empty()) ? normal_live->qcolor() : theme::color(QStringLiteral("panel.text")).qcolor();
    const QColor disabled = theme::color(QStringLiteral("panel.text_dim")).qcolor();
    QList<std::pair<int, QString>> masks;
    for (int size : TOOLBAR_SIZES) {
        // Sizes without a file are skipped, so one existing mask is enough for an icon.
        const QString path = mask_path(name, size);
        if (QFileInfo::exists(path))
            masks.append({size, path});
    }
    if (masks.isEmpty())
        return QIcon();
    return QIcon(new TintedMasks(std::move(masks), normal, disabled));
}

QObject* set_toolbar_icon(QObject* target, const QString& name, const std::optional<theme::Colour>& colour)
{
    if (!target)
        return target;
    // Done before an owner is looked for, so a target without one still gets its icon but does not
    // follow the theme. It stays unregistered, and a later call can register it once it has an
    // owner.
    give_icon(target, toolbar_icon(name, colour));
    target->setProperty(NAME_PROPERTY, name);
    target->setProperty(COLOUR_VALUE_PROPERTY, colour ? colour->value() : QString());
    target->setProperty(COLOUR_ROLE_PROPERTY, colour ? colour->role() : QString());
    if (target->property(REGISTERED_PROPERTY).toBool())
        return target;
    QWidget* owner = owner_of(target);
    if (!owner)
        return target;
    target->setProperty(REGISTERED_PROPERTY, true);
    QPointer<QObject> weak(target);
    // One callback per target: later swaps only change the stored pair it reads.
    theme::on_change(owner, [weak] {
        // The owner can outlive the target, as with an action deleted before its window; the weak
        // pointer is then null.
        if (!weak)
            return;
        give_icon(weak, toolbar_icon(weak->property(NAME_PROPERTY).toString(), stored_colour(weak)));
    });
    return target;
}

bool has_toolbar_icon(const QString& name)
{
    // The 16-pixel mask stands for the whole set: no other size is looked for.
    return QFileInfo::exists(mask_path(name, 16));
}

} // namespace edit_orvel::ui::icons

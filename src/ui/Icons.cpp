#include "ui/Icons.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPair>
#include <QPixmap>
#include <QSvgRenderer>

// The resources live in a static library, so they are registered by hand once; the
// registration macro declares a global function, so this stays outside the namespace.
static void registerResources() {
    Q_INIT_RESOURCE(tarvik);
}

namespace tarvik {

QIcon themedIcon(int id, const QPalette& palette) {
    static const bool registered = (registerResources(), true);
    (void)registered;
    // Drawn once per colour: the tray animation asks for its frames four times a second.
    static QHash<QPair<int, QRgb>, QIcon> drawn;
    const QColor ink = palette.color(QPalette::WindowText);
    const QPair<int, QRgb> key(id, ink.rgba());
    if (const auto found = drawn.constFind(key); found != drawn.constEnd()) return *found;
    QFile file(QStringLiteral(":/icons/%1.svg").arg(id));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QByteArray drawing = file.readAll();
    drawing.replace("currentColor", ink.name().toLatin1());
    QSvgRenderer renderer(drawing);
    QIcon icon;
    for (int side : {16, 20, 24, 32, 40, 48, 64, 96}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    drawn.insert(key, icon);
    return icon;
}

} // namespace tarvik

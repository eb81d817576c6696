/*
 * Forwards each QTimer timeout to onTick, if one is set.
 */
#include "client/app/qt/qt_timer.h"

namespace kivo {

QtTimer::QtTimer() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        if (onTick) onTick();
    });
}

} // namespace kivo

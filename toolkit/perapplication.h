#pragma once

#include <QCoreApplication>
#include <QPointer>

#include <utility>

namespace toolkit {

/// Makes a T for the running application object unless it has one already; null if it has. The
/// T is a child of the application object and goes with it, so that the next one (tests and
/// benchmarks bring up several) gets a T of its own.
template <class T, class... Arguments>
T *NewPerApplication(Arguments &&...arguments)
{
    static QPointer<T> object;
    if (object)
        return nullptr;
    object = new T(std::forward<Arguments>(arguments)...);
    object->setParent(QCoreApplication::instance());
    return object;
}

} // namespace toolkit

#pragma once

#include <QCoreApplication>
#include <QPointer>

#include <utility>

namespace toolkit {

namespace detail {

template <class T>
QPointer<T> &PerApplicationObject()
{
    static QPointer<T> object;
    return object;
}

} // namespace detail

/// Makes a T for the running application object unless it has one already; null if it has. The
/// T is a child of the application object and goes with it, so that the next one (tests and
/// benchmarks bring up several) gets a T of its own.
template <class T, class... Arguments>
T *NewPerApplication(Arguments &&...arguments)
{
    QPointer<T> &object = detail::PerApplicationObject<T>();
    if (object)
        return nullptr;
    object = new T(std::forward<Arguments>(arguments)...);
    object->setParent(QCoreApplication::instance());
    return object;
}

/// The running application object's T, made as NewPerApplication makes it on the first call.
template <class T, class... Arguments>
T *PerApplication(Arguments &&...arguments)
{
    if (T *made = NewPerApplication<T>(std::forward<Arguments>(arguments)...))
        return made;
    return detail::PerApplicationObject<T>();
}

} // namespace toolkit

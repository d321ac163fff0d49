#include "drivemodel/InverterNotifier.h"

#include <QMetaObject>

TInverterNotifier::TInverterNotifier(const TParamOwner& owner) : m_owner(owner) {}

void TInverterNotifier::NoteValueChanged() {
    // The first change of a turn posts the announcement; later ones ride on it.
    if (!m_pending.exchange(true))
        QMetaObject::invokeMethod(this, &TInverterNotifier::flush, Qt::QueuedConnection);
}

void TInverterNotifier::flush() {
    if (!m_pending.exchange(false))
        return;
    emit ValuesChanged();
    const TRunState state = m_owner.GetRunState();
    if (state != m_runState) {
        m_runState = state;
        emit RunStateChanged(state);
    }
}

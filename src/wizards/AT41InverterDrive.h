#pragma once

// The older drives' auto-tuning procedure on a real inverter: what
// TWizAT_KT41Steps asks of the drive, done with the inverter's batches of the
// wizard's kind (erkAT41Wizard), its user settings and its control bar.
// Main thread only; the inverter is held by a guard and never used after it
// went (its batches then count as done, with nothing done).

#include "common/MainServices.h"
#include "wizards/WizAT_KT41Steps.h"

class TInvControlBar;
class TInverter;
class TInvParam;

class TAT41InverterDrive final : public TAT41Drive {
public:
    explicit TAT41InverterDrive(TInverter* inverter);

    TInverter* Inverter() const;
    // The inverter's batches of the wizard's kind reach `steps` once they
    // are dispatched, from the event loop, while `steps` is there.
    void RouteBatchesTo(TWizAT_KT41Steps& steps);

    void PressKey(bool run) override;
    void WriteActual(const QString& ident, qint32 value) override;
    bool RunStateStopped() override;
    void ReadRunState() override;
    void ReadDisplay() override;
    QString DisplayText() override;
    qint32 UserSetting(const QString& ident) override;
    void SetUserSetting(const QString& ident, qint32 value) override;
    qint32 Magnifier(const QString& ident) override;
    void WriteUserSettings(const QStringList& idents) override;
    void ResetAllAndWrite() override;
    void ReadAll() override;
    bool Busy() override;
    bool ControlBarIdle() override;

private:
    TInvParam* Param(const QString& ident) const;
    // The inverter's control bar, from the operation context its inverter
    // carries; nullptr when there is none.
    TInvControlBar* ControlBar() const;
    void UpdateControlBar();

    TInverter* m_inverter;
    TCallGuard m_guard;
};

#pragma once

// "Compare with connected inverter": reads every actual setting of one
// inverter from the drive and lists the parameters whose actual setting
// differs from the user setting the program holds. This is the dialog's
// state and its result view; the dialog (TfrmCompareColumns) shows them.
//
// Only the read this object started ends its reading state: a read-all of
// another inverter, or another read-all of the same inverter, finishing
// meanwhile is not taken for it.
//
// Main thread only.

#include <QObject>
#include <QString>

#include <memory>

class TInverter;
class TMainServices;
class TParamCollection;
class TVisualGroup;
class TViewContext;

class TCompareColumns : public QObject {
    Q_OBJECT
public:
    // `services` carry the queued result and outlive the comparison.
    explicit TCompareColumns(TMainServices& services, QObject* parent = nullptr);
    ~TCompareColumns() override;

    // Clears the list and starts the read of the inverter's actual settings;
    // an inverter no longer in the project (`inProject` false) leaves the
    // list empty and reads nothing.
    void StartCompare(TInverter* inverter, bool inProject);
    // A finished batch of any inverter; acts only on the batch StartCompare
    // opened.
    void ReadDone(TInverter* inverter, TParamCollection* batch, bool ok);

    // The result view (made on the first compare; nullptr before).
    TVisualGroup* View() const { return m_view.get(); }
    TMainServices& Services() const { return m_services; }
    TInverter* Inverter() const { return m_inverter; }
    bool Reading() const { return m_reading; }
    // The state text (messages 273, 272, 274, 275; empty while a result
    // without text shows) and whether it is an error shown in red.
    const QString& InfoText() const { return m_info; }
    bool InfoIsError() const { return m_infoError; }

signals:
    // The read began (true) or ended (false): the dialog shows the
    // hourglass and disables the list while it runs.
    void ReadingChanged(bool reading);
    // The state text or the list changed.
    void Changed();
    // The count of differences, or -1 for a failed read; emitted from the
    // deferred-call queue.
    void CompareResult(int count);

private:
    void ShowDifferences();
    void PassOn(int count);

    TMainServices& m_services;
    // The view context of the compare view when no inverter brings one.
    std::unique_ptr<TViewContext> m_ownViews;
    std::unique_ptr<TVisualGroup> m_view;
    TInverter* m_inverter = nullptr;
    TParamCollection* m_batch = nullptr;
    bool m_reading = false;
    QString m_info;
    bool m_infoError = false;
    int m_lastCount = 0;
    QMetaObject::Connection m_batchDone;
};

// The walk over a drive's ring of trip slots: for each class or family
// group, which slots are visited in which order and which of them are
// entered as new trips (the last one entered ends on top).

#include "drivemodel/InvClasses.h"
#include "operation/TripRing.h"

#include <QTest>

using TSlots = QList<qint32>;
Q_DECLARE_METATYPE(TSlots)

class tst_TripRing : public QObject {
    Q_OBJECT

private slots:
    void plan_data() {
        QTest::addColumn<int>("invClass");
        QTest::addColumn<qint32>("counter");
        QTest::addColumn<qint32>("previous");
        QTest::addColumn<qint32>("pointer");
        QTest::addColumn<TSlots>("visits");
        QTest::addColumn<TSlots>("entered");

        // Class 31: ten slots from the last one down; a ring not yet full
        // skips its empty slots.
        QTest::newRow("class 31, counter 3")
            << int(eicKT_Q9) << 3 << 0 << 0 << TSlots{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}
            << TSlots{2, 1, 0};
        QTest::newRow("class 31, full ring, two new")
            << int(eicKT_Q9) << 14 << 12 << 0 << TSlots{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}
            << TSlots{1, 0};
        QTest::newRow("class 31, counter went down")
            << int(eicKT_Q9) << 12 << 30 << 0 << TSlots{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}
            << TSlots{9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
        // Class 28 has six slots walked like class 31, whatever its family.
        QTest::newRow("class 28, counter 2")
            << int(eicBEX_9) << 2 << 0 << 0 << TSlots{5, 4, 3, 2, 1, 0} << TSlots{1, 0};
        // Six-slot families walk upwards from the slot after the pointer.
        QTest::newRow("6 slots, pointer 2, three new")
            << int(eicR63P) << 3 << 0 << 2 << TSlots{3, 4, 5, 0, 1, 2} << TSlots{0, 1, 2};
        QTest::newRow("6 slots, counter went down")
            << int(eicMV52) << 1 << 4 << 0 << TSlots{1, 2, 3, 4, 5, 0}
            << TSlots{1, 2, 3, 4, 5, 0};
        QTest::newRow("6 slots, difference 0 gives one trip")
            << int(eicMQ52) << 7 << 7 << 4 << TSlots{5, 0, 1, 2, 3, 4} << TSlots{4};
        // Three slots upwards (families 3, 4, 24) and downwards (the others).
        QTest::newRow("3 slots upwards")
            << int(eicKT52) << 2 << 0 << 0 << TSlots{1, 2, 0} << TSlots{2, 0};
        QTest::newRow("3 slots upwards, counter past the ring")
            << int(eicZ52) << 10 << 0 << 1 << TSlots{2, 0, 1} << TSlots{2, 0, 1};
        QTest::newRow("3 slots downwards")
            << int(eicR41) << 2 << 0 << 2 << TSlots{2, 1, 0} << TSlots{1, 0};
        QTest::newRow("3 slots downwards, wraps below 0")
            << int(eicKT41) << 5 << 4 << 0 << TSlots{0, 2, 1} << TSlots{1};
        // A negative pointer counts as 0.
        QTest::newRow("negative pointer")
            << int(eicKT52) << 1 << 0 << -4 << TSlots{1, 2, 0} << TSlots{0};
    }

    void plan() {
        QFETCH(int, invClass);
        QFETCH(qint32, counter);
        QFETCH(qint32, previous);
        QFETCH(qint32, pointer);
        QFETCH(TSlots, visits);
        QFETCH(TSlots, entered);
        const TTripRing ring =
            TTripRing::Plan(invClass, InvClassRowOf(invClass).Family, counter, previous, pointer);
        TSlots visited;
        for (const RTripRingVisit& v : ring.Visits)
            visited << v.Slot;
        QCOMPARE(visited, visits);
        QCOMPARE(ring.EnteredSlots(), entered);
    }
};

QTEST_GUILESS_MAIN(tst_TripRing)
#include "tst_TripRing.moc"

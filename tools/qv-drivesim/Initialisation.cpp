/*
 * Holds a factory copy of the drive's memory, taken once at construction and patched by
 * SetFactory, and rewrites the live memory from it when Run is called. The trip range and the
 * factory changes have to be set before the run they are meant for.
 */
#include "Initialisation.h"

#include "comm/PrivInv.h"

#include <QStringList>

TInitialisation::TInitialisation(TPrivInv& drive, std::function<void(const QString&)> log)
    : m_drive(drive), m_log(std::move(log)) {
    m_factory.resize(TPrivInv::ImageSize);
    for (int a = 0; a < TPrivInv::ImageSize; ++a)
        m_factory[a] = char(m_drive.ImageByte(a));
}

void TInitialisation::SetTripHistory(int address, int count) {
    m_tripAddress = address;
    m_tripCount = count;
}

void TInitialisation::SetFactory(int address, const QByteArray& bytes) {
    // Bytes that would land past the end of the image are dropped, so the copy keeps its size.
    for (int i = 0; i < bytes.size() && address + i < m_factory.size(); ++i)
        m_factory[address + i] = bytes.at(i);
}

bool TInitialisation::InTripHistory(int address) const {
    return m_tripCount > 0 && address >= m_tripAddress && address < m_tripAddress + m_tripCount;
}

void TInitialisation::Run(int mode) {
    QStringList done;
    if ((mode == 1 || mode == 3 || mode == 4) && m_tripCount > 0) {
        m_drive.WriteImage(m_tripAddress, QByteArray(m_tripCount, '\0'));
        done << QStringLiteral("trip history cleared");
    }
    if (mode >= 2 && mode <= 4) {
        // The trip history stays as it is now.
        QByteArray image = m_factory;
        // Current history bytes are laid over the copy: mode 2 keeps the entries, modes 3 and 4
        // keep the zeros just written.
        for (int a = 0; a < image.size(); ++a)
            if (InTripHistory(a))
                image[a] = char(m_drive.ImageByte(a));
        m_drive.WriteImage(0, image);
        done << QStringLiteral("parameters back to factory values");
    }
    if (m_log)
        m_log(QStringLiteral("init: mode %1: %2")
                  .arg(mode)
                  .arg(done.isEmpty() ? QStringLiteral("nothing done") : done.join(QStringLiteral(", "))));
}

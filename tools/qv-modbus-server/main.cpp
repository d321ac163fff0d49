// qv-modbus-server: a Modbus RTU server built on libmodbus, an implementation
// independent of ours, for end-to-end tests. It opens a pseudo-terminal,
// serves one slave on its master side and prints the device path of the other
// side as its first line ("pty: /dev/pts/N"); a client opens that device as a
// serial port.
//
//   qv-modbus-server [--slave N] [--reg ADDR=VALUE]... [--coil ADDR=0|1]...
//
// Addresses and values are as the Modbus frame carries them (decimal or 0x
// hex). The registers and coils from 0 up to the highest address given exist
// (0 unless set); requests beyond them are refused with exception code 02.
// The server runs until it is killed.

#include <modbus.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

int Usage() {
    std::fprintf(stderr, "usage: qv-modbus-server [--slave N] [--reg ADDR=VALUE]... "
                         "[--coil ADDR=0|1]...\n");
    return 2;
}

bool ParsePair(const char* text, long& a, long& b) {
    char* end = nullptr;
    a = std::strtol(text, &end, 0);
    if (end == text || *end != '=')
        return false;
    const char* second = end + 1;
    b = std::strtol(second, &end, 0);
    return end != second && *end == '\0' && a >= 0 && a <= 0xFFFF && b >= 0 && b <= 0xFFFF;
}

} // namespace

int main(int argc, char** argv) {
    int slave = 1;
    std::vector<std::pair<long, long>> regs, coils;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc)
            return Usage();
        const char* v = argv[++i];
        long x = 0, y = 0;
        if (a == "--slave") {
            slave = std::atoi(v);
            if (slave < 1 || slave > 247)
                return Usage();
        } else if (a == "--reg" && ParsePair(v, x, y)) {
            regs.emplace_back(x, y);
        } else if (a == "--coil" && ParsePair(v, x, y) && y <= 1) {
            coils.emplace_back(x, y);
        } else {
            return Usage();
        }
    }

    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("qv-modbus-server: pseudo-terminal");
        return 1;
    }
    const char* name = ptsname(master);
    // Holding the other side open keeps the master readable only for data
    // (no hang-up while no client is there), and makes the line raw: no echo,
    // no line editing, no character translation.
    const int keep = name ? open(name, O_RDWR | O_NOCTTY) : -1;
    if (keep < 0) {
        std::perror("qv-modbus-server: pseudo-terminal");
        return 1;
    }
    termios t{};
    tcgetattr(keep, &t);
    cfmakeraw(&t);
    tcsetattr(keep, TCSANOW, &t);

    long regCount = 1, coilCount = 1;
    for (const auto& r : regs)
        regCount = std::max(regCount, r.first + 1);
    for (const auto& c : coils)
        coilCount = std::max(coilCount, c.first + 1);
    modbus_mapping_t* map = modbus_mapping_new(int(coilCount), 0, int(regCount), 0);
    // The device name is not opened: the context works on the master side.
    modbus_t* ctx = modbus_new_rtu("/dev/null", 19200, 'N', 8, 1);
    if (!map || !ctx) {
        std::fprintf(stderr, "qv-modbus-server: %s\n", modbus_strerror(errno));
        return 1;
    }
    for (const auto& r : regs)
        map->tab_registers[r.first] = uint16_t(r.second);
    for (const auto& c : coils)
        map->tab_bits[c.first] = uint8_t(c.second);
    modbus_set_slave(ctx, slave);
    modbus_set_socket(ctx, master);

    std::printf("pty: %s\n", name);
    std::fflush(stdout);

    uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
    for (;;) {
        const int rc = modbus_receive(ctx, query);
        if (rc > 0)
            modbus_reply(ctx, query, rc, map);
        else if (rc < 0 && (errno == EIO || errno == EBADF))
            usleep(10000);
    }
}

// atconsole [--card-root R] [device]
// A console for trying a modem by hand: every word typed on standard input
// goes to the modem as one command line, and everything the modem sends
// back is printed. With one argument that is the serial device, otherwise
// "/dev/ttyACM0". Ends when standard input ends.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "vl/card/cardroot.h"
#include "vl/card/commandline.h"
#include "vl/wire/modem.h"

namespace {

const char kUsage[] =
    "usage: atconsole [--card-root DIR] [DEVICE]\n"
    "Sends each word typed to the modem on DEVICE (/dev/ttyACM0) as an AT command line\n"
    "and prints what the modem sends back; ends with standard input.\n"
    "  --card-root DIR  the folder that holds the whole card (default: /)\n"
    "  --help           print this and end\n";

// A framed word must fit the modem's 1024-byte line.
constexpr size_t kLongestWord = 1019;

// The modem's line set up, or -1.
int open_port(const std::string& path) {
    int port = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (port < 0) {
        printf(">>> Device open failed!\n %s\n", strerror(errno));
        return -1;
    }
    termios tio;
    tcgetattr(port, &tio);
    tcflush(port, TCIFLUSH);
    cfsetospeed(&tio, B115200);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB);
    tio.c_cflag |= CS8;
    if (tcsetattr(port, TCSANOW, &tio) != 0) {
        printf(">>> TTY setup failed\n");
        close(port);
        return -1;
    }
    return port;
}

// Prints exactly the bytes each read gives, whatever they hold.
void ReadThread(int port) {
    char buf[1024];
    for (;;) {
        const ssize_t n = read(port, buf, sizeof buf);
        if (n <= 0)
            return;
        printf("read_buf = [%.*s]\n", int(n), buf);
        fflush(stdout);
    }
}

// The next whitespace-separated word of standard input; false at its end.
bool NextWord(std::string* word) {
    word->clear();
    int c;
    while ((c = getchar()) != EOF && std::isspace(c)) {
    }
    for (; c != EOF && !std::isspace(c); c = getchar())
        word->push_back(char(c));
    return !word->empty();
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto end = Vl::Card::CheckCommandLine(argc, argv, {kUsage, nullptr, true}))
        return *end;
    Vl::Card::VCardRoot::ParseArgs(argc, argv);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const int port = open_port(Vl::Card::VCardRoot::Path(argc == 2 ? argv[1] : "/dev/ttyACM0"));
    if (port < 0) {
        printf("open tty error\n");
        return -1;
    }
    std::thread reader;
    try {
        reader = std::thread(ReadThread, port);
        reader.detach();
    } catch (const std::system_error& e) {
        printf("pthread_create ReadThread: %s\n", e.what());
    }
    std::string word;
    while (NextWord(&word)) {
        if (word.size() > kLongestWord) {
            printf("word of %zu characters not sent (at most %zu)\n", word.size(), kLongestWord);
            continue;
        }
        const std::string line = Vl::Wire::AtFramedLine(word);
        if (write(port, line.data(), line.size()) != ssize_t(line.size()))
            printf("write: %s\n", strerror(errno));
    }
    // Standard input has ended: give the modem's last reply a moment to be printed.
    usleep(300 * 1000);
    return 0;
}

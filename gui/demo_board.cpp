/*
 * Starts a simulated pack of kCells cells and kSensors sensors on a pseudo-terminal, registers its
 * device path under kPortNumber and points CommSettings at it. Stop and the destructor shut it
 * down.
 */
#include "demo_board.h"

#include "link/comm_settings.h"
#include "platform/port_names.h"
#include "sim/pty_board.h"

namespace kxr::gui {

DemoBoard::DemoBoard() = default;

DemoBoard::~DemoBoard() {
    Stop();
}

bool DemoBoard::Start(QString* error) {
    sim::PackConfig config;
    config.cells = kCells;
    config.sensors = kSensors;
    board_ = std::make_unique<sim::PtyBoard>(config);
    std::string why;
    if (!board_->Start(&why)) {
        if (error) *error = QString::fromStdString(why);
        // A board that failed to start is dropped, so DevicePath returns empty and Stop does
        // nothing.
        board_.reset();
        return false;
    }
    RegisterPortPath(kPortNumber, board_->DevicePath());
    // CommPortNum is stored one below the port number, for example 128 for port 129.
    CommSettings.CommPortNum = kPortNumber - 1;
    return true;
}

void DemoBoard::Stop() {
    if (!board_) return;
    board_->Stop();
    board_.reset();
}

QString DemoBoard::DevicePath() const {
    return board_ ? QString::fromStdString(board_->DevicePath()) : QString();
}

}  // namespace kxr::gui

#pragma once
#include <QString>
#include <memory>

namespace kxr::sim {
class PtyBoard;
}

namespace kxr::gui {

// The virtual board inside the program, on a pseudo-terminal, made the current port for this
// run only: it is registered as a port number that no device of the fixed table uses, and
// CommSettings points at it; Comfig.ini is not written.
class DemoBoard {
  public:
    static constexpr int kPortNumber = 129;  // the first number beyond the fixed device table
    static constexpr int kCells = 13;
    static constexpr int kSensors = 4;

    DemoBoard();
    ~DemoBoard();
    DemoBoard(const DemoBoard&) = delete;
    DemoBoard& operator=(const DemoBoard&) = delete;

    // Starts the board and selects it; false with the reason when the board cannot start.
    bool Start(QString* error);
    void Stop();
    QString DevicePath() const;
    sim::PtyBoard* Board() const { return board_.get(); }

  private:
    std::unique_ptr<sim::PtyBoard> board_;
};

}  // namespace kxr::gui

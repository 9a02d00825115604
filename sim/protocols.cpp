/*
 * Builds the board's protocol list, register frames first, then loader, then Modbus, in the order
 * each is offered incoming bytes.
 */
#include "sim/loader_mode.h"
#include "sim/modbus_protocol.h"
#include "sim/protocol.h"

namespace kxr::sim {

std::vector<std::unique_ptr<Protocol>> MakeProtocols() {
    std::vector<std::unique_ptr<Protocol>> list;
    // Placed first, so among the protocols active in the board's mode it gets the first chance to
    // claim a complete frame.
    list.push_back(MakeRegisterProtocol());
    list.push_back(MakeLoaderProtocol());
    list.push_back(MakeModbusProtocol());
    return list;
}

}  // namespace kxr::sim

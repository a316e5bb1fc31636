// Feeds arbitrary bytes through the stream cutter in arbitrary chunk sizes,
// then writes, copies and re-reads every message that comes out.
#include "sipc/receive_buffer.h"
#include "sipc/sipc_codec.h"
#include "util/identifier.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace pellio;

namespace {

void exercise(SipcMessage* message) {
    free(id_to_number_text(uri_to_id(sipc_get_header(message, "F"))));
    SipcMessage* copy = sipc_copy(message);
    char* wire = sipc_serialize(message);
    char* copy_wire = sipc_serialize(copy);
    // A deep copy must write exactly what its original writes.
    if ((wire == nullptr) != (copy_wire == nullptr) ||
        (wire != nullptr && strcmp(wire, copy_wire) != 0)) {
        abort();
    }
    if (wire != nullptr) {
        sipc_free(sipc_parse(wire));
    }
    free(wire);
    free(copy_wire);
    sipc_free(copy);
    sipc_free(message);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const size_t chunk = (data[0] % 64) + 1;
    const auto* text = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;

    const std::string whole(text, length);
    sipc_free(sipc_parse(whole.c_str()));

    ReceiveBuffer buffer;
    for (size_t at = 0; at < length; at += chunk) {
        buffer.append(text + at, chunk < length - at ? chunk : length - at);
        SipcMessage* message = nullptr;
        ReceiveBuffer::Cut cut;
        while ((cut = buffer.next(&message)) == ReceiveBuffer::Cut::Message) {
            exercise(message);
        }
        if (cut == ReceiveBuffer::Cut::StreamError) {
            break;
        }
    }
    return 0;
}

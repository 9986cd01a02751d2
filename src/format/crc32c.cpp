#include "crc32c.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#define CRC32C_HAS_INSTRUCTION 1
#else
#define CRC32C_HAS_INSTRUCTION 0
#endif

namespace {

const uint32_t CASTAGNOLI_REFLECTED = 0x82F63B78;

// Tables computed by the compiler, so that the program keeps no state it fills at run time.
struct ByteTable {
    uint32_t entry[256];
};

constexpr ByteTable MakeByteTable() {
    ByteTable table = {};
    for (uint32_t byte = 0; byte < 256; ++byte) {
        uint32_t crc = byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 1 ? (crc >> 1) ^ CASTAGNOLI_REFLECTED : crc >> 1;
        table.entry[byte] = crc;
    }
    return table;
}

constexpr ByteTable BYTE_TABLE = MakeByteTable();

// Polynomials modulo the Castagnoli polynomial, reflected: bit 31 is x^0.
constexpr uint32_t MultiplyModulo(uint32_t a, uint32_t b) {
    uint32_t product = 0;
    for (uint32_t m = 1u << 31; m != 0; m >>= 1) {
        if (a & m) product ^= b;
        b = b & 1 ? (b >> 1) ^ CASTAGNOLI_REFLECTED : b >> 1;
    }
    return product;
}

}  // namespace

uint32_t Crc32cByTable(uint32_t crc, const void* data, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    uint32_t state = ~crc;
    for (size_t i = 0; i < size; ++i)
        state = BYTE_TABLE.entry[(state ^ bytes[i]) & 0xFF] ^ (state >> 8);
    return ~state;
}

#if CRC32C_HAS_INSTRUCTION

namespace {

// power[k] is x^(2^k) modulo the polynomial.
struct PowerTable {
    uint32_t power[32];
};

constexpr PowerTable MakePowerTable() {
    PowerTable table = {};
    uint32_t p = 1u << 30;  // x^1
    for (int k = 0; k < 32; ++k) {
        table.power[k] = p;
        p = MultiplyModulo(p, p);
    }
    return table;
}

constexpr PowerTable POWER_TABLE = MakePowerTable();

uint32_t LoadU32(const uint8_t* at) {
    uint32_t value;
    __builtin_memcpy(&value, at, sizeof value);
    return value;
}

// x^power modulo the polynomial.
constexpr uint32_t PowerOfX(uint32_t power) {
    uint32_t result = 1u << 31;
    for (int k = 0; power != 0; power >>= 1, ++k) {
        if (power & 1) result = MultiplyModulo(POWER_TABLE.power[k], result);
    }
    return result;
}

// The CRC state of some bytes followed by byteCount zero bytes (at most 512 MiB), from the state
// of those bytes: a state that the instruction built over later bytes from zero can then be added
// with XOR.
uint32_t ShiftState(uint32_t state, uint32_t byteCount) {
    return MultiplyModulo(PowerOfX(8 * byteCount), state);
}

// What moves 64 bits of the data forward by shift bits when multiplied without carry: the product
// of two reflected 64-bit values comes out one bit position short of a reflected 128-bit value,
// so the factor is x^(shift - 1), placed in the high half of the 64 bits.
constexpr uint64_t FoldFactor(uint32_t shift) {
    return uint64_t{PowerOfX(shift - 1)} << 32;
}

__attribute__((target("sse4.2,pclmul"))) __m128i Fold(__m128i block, __m128i factors,
                                                      __m128i next) {
    // The first 64 bits of the block lie 64 bits further from the end than the last 64.
    const __m128i first = _mm_clmulepi64_si128(block, factors, 0x00);
    const __m128i last = _mm_clmulepi64_si128(block, factors, 0x11);
    return _mm_xor_si128(_mm_xor_si128(first, last), next);
}

// The CRC state after everything folded into block: the CRC32 instruction over its 16 bytes, from
// a state of zero, since the block already holds all that came before.
__attribute__((target("sse4.1,sse4.2"))) uint32_t StateOfLastBlock(__m128i block) {
    uint32_t state = 0;
    state = _mm_crc32_u32(state, static_cast<uint32_t>(_mm_cvtsi128_si32(block)));
    state = _mm_crc32_u32(state, static_cast<uint32_t>(_mm_extract_epi32(block, 1)));
    state = _mm_crc32_u32(state, static_cast<uint32_t>(_mm_extract_epi32(block, 2)));
    return _mm_crc32_u32(state, static_cast<uint32_t>(_mm_extract_epi32(block, 3)));
}

__attribute__((target("avx512f,vpclmulqdq"))) __m512i WideFold(__m512i blocks, __m512i factors,
                                                               __m512i next) {
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(blocks, factors, 0x00),
                                     _mm512_clmulepi64_epi128(blocks, factors, 0x11), next,
                                     0x96);  // the three XORed
}

}  // namespace

// The instruction takes three cycles and starts one each cycle, so three independent streams over
// three thirds of the data keep it busy; the thirds' states are then joined by ShiftState.
__attribute__((target("sse4.2"))) uint32_t Crc32cByInstruction(uint32_t crc, const void* data,
                                                               size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    uint32_t state = ~crc;
    // A third of at most 1 MiB keeps its length in bits, the power ShiftState asks for, in 32 bits.
    const size_t LARGEST_THIRD = 0x100000;
    while (size >= 3 * 256) {
        const size_t third = size / 12 * 4 < LARGEST_THIRD ? size / 12 * 4 : LARGEST_THIRD;
        uint32_t second = 0;
        uint32_t last = 0;
        for (size_t i = 0; i < third; i += 4) {
            state = _mm_crc32_u32(state, LoadU32(bytes + i));
            second = _mm_crc32_u32(second, LoadU32(bytes + third + i));
            last = _mm_crc32_u32(last, LoadU32(bytes + 2 * third + i));
        }
        state = ShiftState(state, static_cast<uint32_t>(third)) ^ second;
        state = ShiftState(state, static_cast<uint32_t>(third)) ^ last;
        bytes += 3 * third;
        size -= 3 * third;
    }
    for (; size >= 4; bytes += 4, size -= 4) state = _mm_crc32_u32(state, LoadU32(bytes));
    for (; size != 0; ++bytes, --size) state = _mm_crc32_u8(state, *bytes);
    return ~state;
}

// Four 128-bit blocks at a time are carried forward by carry-less multiplication (PCLMULQDQ) and
// added to the blocks 64 bytes on, four independent chains that keep the multiplier busy; the four
// are then folded into one, whose CRC the CRC32 instruction takes.
__attribute__((target("sse4.1,sse4.2,pclmul"))) uint32_t Crc32cByFolding(uint32_t crc,
                                                                         const void* data,
                                                                         size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (size < 256) return Crc32cByInstruction(crc, data, size);
    const __m128i by512 = _mm_set_epi64x(static_cast<long long>(FoldFactor(512)),
                                         static_cast<long long>(FoldFactor(576)));
    const __m128i by128 = _mm_set_epi64x(static_cast<long long>(FoldFactor(128)),
                                         static_cast<long long>(FoldFactor(192)));
    const __m128i* blocks = reinterpret_cast<const __m128i*>(bytes);
    __m128i x0 = _mm_xor_si128(_mm_loadu_si128(blocks), _mm_cvtsi32_si128(static_cast<int>(~crc)));
    __m128i x1 = _mm_loadu_si128(blocks + 1);
    __m128i x2 = _mm_loadu_si128(blocks + 2);
    __m128i x3 = _mm_loadu_si128(blocks + 3);
    size_t done = 64;
    for (; size - done >= 64; done += 64) {
        blocks = reinterpret_cast<const __m128i*>(bytes + done);
        x0 = Fold(x0, by512, _mm_loadu_si128(blocks));
        x1 = Fold(x1, by512, _mm_loadu_si128(blocks + 1));
        x2 = Fold(x2, by512, _mm_loadu_si128(blocks + 2));
        x3 = Fold(x3, by512, _mm_loadu_si128(blocks + 3));
    }
    x3 = Fold(Fold(Fold(x0, by128, x1), by128, x2), by128, x3);
    return Crc32cByInstruction(~StateOfLastBlock(x3), bytes + done, size - done);
}

// GCC 12's own AVX-512 header trips its uninitialized-value warning (a register left undefined on
// purpose before it is filled), so the warning is off for this one function.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// The same folding, 512 bits to a register: four registers of four blocks each carry 256 bytes
// forward at a time (VPCLMULQDQ), and are then folded into one register and that into one block.
__attribute__((target("avx512f,vpclmulqdq,sse4.1,sse4.2,pclmul"))) uint32_t Crc32cByWideFolding(
    uint32_t crc, const void* data, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (size < 1024) return Crc32cByFolding(crc, data, size);
    const __m512i by2048 = _mm512_broadcast_i32x4(_mm_set_epi64x(
        static_cast<long long>(FoldFactor(2048)), static_cast<long long>(FoldFactor(2112))));
    const __m512i by512 = _mm512_broadcast_i32x4(_mm_set_epi64x(
        static_cast<long long>(FoldFactor(512)), static_cast<long long>(FoldFactor(576))));
    const __m128i by128 = _mm_set_epi64x(static_cast<long long>(FoldFactor(128)),
                                         static_cast<long long>(FoldFactor(192)));
    const __m512i start =
        _mm512_inserti32x4(_mm512_setzero_si512(), _mm_cvtsi32_si128(static_cast<int>(~crc)), 0);
    __m512i z0 = _mm512_xor_si512(_mm512_loadu_si512(bytes), start);
    __m512i z1 = _mm512_loadu_si512(bytes + 64);
    __m512i z2 = _mm512_loadu_si512(bytes + 128);
    __m512i z3 = _mm512_loadu_si512(bytes + 192);
    size_t done = 256;
    for (; size - done >= 256; done += 256) {
        z0 = WideFold(z0, by2048, _mm512_loadu_si512(bytes + done));
        z1 = WideFold(z1, by2048, _mm512_loadu_si512(bytes + done + 64));
        z2 = WideFold(z2, by2048, _mm512_loadu_si512(bytes + done + 128));
        z3 = WideFold(z3, by2048, _mm512_loadu_si512(bytes + done + 192));
    }
    z3 = WideFold(WideFold(WideFold(z0, by512, z1), by512, z2), by512, z3);
    __m128i x = Fold(_mm512_extracti32x4_epi32(z3, 0), by128, _mm512_extracti32x4_epi32(z3, 1));
    x = Fold(Fold(x, by128, _mm512_extracti32x4_epi32(z3, 2)), by128,
             _mm512_extracti32x4_epi32(z3, 3));
    return Crc32cByFolding(~StateOfLastBlock(x), bytes + done, size - done);
}
#pragma GCC diagnostic pop

namespace {

// The 512-bit registers are usable only where the system saves them on a task switch.
bool HasWideFolding() {
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || (ecx & bit_OSXSAVE) == 0) return false;
    unsigned low, high;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    const unsigned SSE_AVX_AND_AVX512_STATE = 0xE6;
    if ((low & SSE_AVX_AND_AVX512_STATE) != SSE_AVX_AND_AVX512_STATE) return false;
    return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) && (ebx & bit_AVX512F) != 0 &&
           (ecx & bit_VPCLMULQDQ) != 0;
}

}  // namespace

Crc32cFunction SelectCrc32c() {
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || (ecx & bit_SSE4_2) == 0) return Crc32cByTable;
    if ((ecx & bit_PCLMUL) == 0 || (ecx & bit_SSE4_1) == 0) return Crc32cByInstruction;
    return HasWideFolding() ? Crc32cByWideFolding : Crc32cByFolding;
}

#else

uint32_t Crc32cByInstruction(uint32_t crc, const void* data, size_t size) {
    return Crc32cByTable(crc, data, size);
}

uint32_t Crc32cByFolding(uint32_t crc, const void* data, size_t size) {
    return Crc32cByTable(crc, data, size);
}

uint32_t Crc32cByWideFolding(uint32_t crc, const void* data, size_t size) {
    return Crc32cByTable(crc, data, size);
}

Crc32cFunction SelectCrc32c() {
    return Crc32cByTable;
}

#endif

namespace {

// x to the power of exponent modulo the polynomial, by squaring: exponents of 2^32 and more too.
uint32_t PowerOfXBySquaring(uint64_t exponent) {
    uint32_t power = 1u << 31;   // x^0
    uint32_t square = 1u << 30;  // x^1
    for (; exponent != 0; exponent >>= 1) {
        if (exponent & 1) power = MultiplyModulo(power, square);
        square = MultiplyModulo(square, square);
    }
    return power;
}

}  // namespace

uint32_t CombineCrc32c(uint32_t crcBefore, uint32_t crcAfter, uint32_t sizeAfter) {
    // The initial and final inversions cancel out between the two parts: shifting the first CRC
    // past the second part's bits and adding the second is the CRC of both.
    return MultiplyModulo(PowerOfXBySquaring(8 * uint64_t{sizeAfter}), crcBefore) ^ crcAfter;
}

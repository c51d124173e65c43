/*
 * Reads the scale factors of one granule and channel from the bit reservoir, for MPEG-1
 * (readScaleFactors) and for the LSF rates (readScaleFactorsLsf). Both read their fields through
 * FieldReader, which works on its own copy of the reservoir cursor and hands the position back in
 * finish(), so each path must call finish before it returns. The LSF reader first takes the field
 * widths and the nr_of_sfb row from lsfScaleFactorLayout. It then reads every field into a flat
 * buffer and spreads that over the long and short bands, recording each field's largest value for
 * the intensity stereo stage.
 */
#include "decoder/layer3/LayerIIIScaleFactors.h"

#include "decoder/layer3/LayerIIITables.h"

namespace tarvik {

namespace {

// Reads the scale factor fields from a 64-bit window (the next bits at the top), refilled from
// the reservoir only when a field no longer fits; the reservoir moves on in finish().
class FieldReader {
  public:
    explicit FieldReader(const BitReservoir& br) : c(br.cursor()) { refill(); }
    // A width of 0 reads nothing and gives 0.
    std::int32_t operator()(std::int32_t bits) {
        const auto n = static_cast<std::uint32_t>(bits);
        if (n > valid) refill();
        // Shifting a 64-bit value by 64 is undefined, hence the explicit zero for an empty field.
        const std::uint64_t v = n ? window >> (64 - n) : 0;
        window <<= n;
        valid -= n;
        // The cursor moves with every field, so finish moves the reservoir by exactly the bits
        // that were read.
        c.pos += n;
        return static_cast<std::int32_t>(v);
    }
    void finish(BitReservoir& br) const { br.moveTo(c); }

  private:
    // Reloads at the cursor. Only 64 less the cursor's bit offset inside its byte count as valid,
    // so a field wider than what is left forces another reload before it is taken.
    void refill() {
        window = c.peekWord();
        valid = 64 - (c.pos & 7);
    }
    BitReservoir::Cursor c;
    std::uint64_t window = 0;
    std::uint32_t valid = 0;
};

} // namespace

void readScaleFactors(BitReservoir& br, const GranuleInfo& gi, const std::uint32_t scfsi[4],
                      std::uint32_t gr, ScaleFactors& sf) {
    FieldReader readField(br);
    const std::int32_t slen1 = slen1Table[gi.scalefac_compress & 15];
    const std::int32_t slen2 = slen2Table[gi.scalefac_compress & 15];
    if (!gi.shortBlocks()) {
        static constexpr int groupStart[5] = {0, 6, 11, 16, 21};
        for (int g = 0; g < 4; ++g) {
            // In granule 1 a group whose scfsi bit is set is skipped, and sf.l keeps what this
            // same ScaleFactors got in granule 0, so the caller must pass one object per channel
            // for both granules.
            if (gr != 0 && scfsi[g]) continue;
            // Groups 0 and 1 (bands 0..10) use slen1, groups 2 and 3 (bands 11..20) use slen2;
            // group 1, for example, is five fields of slen1 bits.
            const std::int32_t bits = g < 2 ? slen1 : slen2;
            for (int b = groupStart[g]; b < groupStart[g + 1]; ++b)
                sf.l[b] = readField(bits);
        }
        sf.l[21] = sf.l[22] = 0;
        readField.finish(br);
        return;
    }
    int firstShort = 0;
    // Short blocks do not consult scfsi, so every field is read in each granule. A mixed block
    // first takes long bands 0..7 at slen1, then short bands 3..11.
    if (gi.mixed_block_flag) {
        for (int b = 0; b < 8; ++b)
            sf.l[b] = readField(slen1);
        firstShort = 3;
    }
    // Each short band has one field per window, read window by window; bands below 6 use slen1,
    // the rest slen2.
    for (int b = firstShort; b < 12; ++b)
        for (int w = 0; w < 3; ++w)
            sf.s[w][b] = readField(b < 6 ? slen1 : slen2);
    for (int w = 0; w < 3; ++w)
        sf.s[w][12] = 0;
    readField.finish(br);
}

void lsfScaleFactorLayout(std::uint32_t sfc, bool intensityRight, std::int32_t slen[4],
                          std::int32_t& blocknumber, std::uint32_t& preflag) {
    const auto set = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        slen[0] = static_cast<std::int32_t>(a);
        slen[1] = static_cast<std::int32_t>(b);
        slen[2] = static_cast<std::int32_t>(c);
        slen[3] = static_cast<std::int32_t>(d);
    };
    preflag = 0;
    if (!intensityRight) {
        if (sfc < 400) {
            set((sfc >> 4) / 5, (sfc >> 4) % 5, (sfc % 16) >> 2, sfc % 4);
            blocknumber = 0;
        } else if (sfc < 500) {
            const std::uint32_t t = sfc - 400;
            set((t >> 2) / 5, (t >> 2) % 5, t % 4, 0);
            blocknumber = 1;
        } else {
            const std::uint32_t t = sfc - 500;
            set(t / 3, t % 3, 0, 0);
            // preflag is set only in this range, and only when the channel is not the
            // intensity-coded right one.
            preflag = 1;
            blocknumber = 2;
        }
        return;
    }
    // Here the low bit of scalefac_compress is dropped, because the stereo stage reads it as the
    // intensity scale. Example: sfc 100 gives i = 50, then 50 / 36 = 1, 14 / 6 = 2 and 14 % 6 = 2,
    // so slen is {1, 2, 2, 0} and blocknumber is 3.
    const std::uint32_t i = sfc >> 1;
    if (i < 180) {
        set(i / 36, (i % 36) / 6, (i % 36) % 6, 0);
        blocknumber = 3;
    } else if (i < 244) {
        const std::uint32_t t = i - 180;
        set((t % 64) >> 4, (t % 16) >> 2, t % 4, 0);
        blocknumber = 4;
    } else {
        // 244..254 in the standard; 255 (scalefac_compress 510/511) is not assigned there and
        // continues the last range (slen 3, 2) rather than reading nothing at all.
        const std::uint32_t t = i - 244;
        set(t / 3, t % 3, 0, 0);
        blocknumber = 5;
    }
}

void readScaleFactorsLsf(BitReservoir& br, GranuleInfo& gi, bool intensityRight, ScaleFactors& sf) {
    std::int32_t slen[4];
    std::int32_t blocknumber;
    // Writes gi.preflag through the reference, which is why gi is not const here.
    lsfScaleFactorLayout(gi.scalefac_compress & 511, intensityRight, slen, blocknumber, gi.preflag);
    // kind indexes nr_of_sfb: 0 for long blocks, 1 for pure short, 2 for mixed.
    const int kind = !gi.shortBlocks() ? 0 : (gi.mixed_block_flag ? 2 : 1);
    // Zero-initialised, so bands past the fields the partitions count read as 0.
    std::int32_t buffer[45] = {};
    std::int32_t maxValue[45] = {};
    int k = 0;
    FieldReader readField(br);
    for (int p = 0; p < 4; ++p)
        for (int n = 0; n < nr_of_sfb[blocknumber][kind][p]; ++n) {
            // This is the field's all-ones value. At the LSF rates the stereo stage takes a band
            // that holds it as not intensity-coded, so with slen 0 (maxValue 0, value 0) the band
            // is always outside the intensity region.
            maxValue[k] = (1 << slen[p]) - 1;
            buffer[k++] = readField(slen[p]);
        }
    readField.finish(br);

    if (kind == 0) {
        for (int b = 0; b < 21; ++b) {
            sf.l[b] = buffer[b];
            sf.maxL[b] = maxValue[b];
        }
        sf.l[21] = sf.l[22] = 0;
        return;
    }
    k = 0;
    int firstShort = 0;
    if (kind == 2) {
        // At the LSF rates the long part of a mixed block (36 lines) is long bands 0..5,
        // which is what the first partition counts; short bands 3..11 follow.
        for (int b = 0; b < 6; ++b) {
            sf.maxL[b] = maxValue[k];
            sf.l[b] = buffer[k++];
        }
        firstShort = 3;
    }
    for (int b = firstShort; b < 12; ++b)
        for (int w = 0; w < 3; ++w) {
            sf.maxS[w][b] = maxValue[k];
            sf.s[w][b] = buffer[k++];
        }
    for (int w = 0; w < 3; ++w)
        sf.s[w][12] = 0;
}

} // namespace tarvik

/*
 * Keeps a scrolling picture of the spectrum as a ring of pixel columns. resized builds the picture
 * and, through prepare, the FFT tables, and has to run before tick does anything. Each due tick
 * turns the newest frames into one energy per row, by classicRows or sharpRows, then smooths them,
 * converts them to dB and lets writeColumns colour them in at writeColumn. paint unrolls the ring
 * from there. The picture stores colours and not levels, so a changed setting shows only in
 * columns written later.
 */
#include "widgets/audio/SpectrogramWidget.h"

#include "canvas/SettingsStack.h"
#include "engine/AccentPaint.h"
#include "engine/AudioRing.h"
#include "look/ColourMaps.h"
#include "look/FramePacing.h"
#include "look/ThemePalette.h"

#include <algorithm>
#include <cmath>

SpectrogramWidget::SpectrogramWidget (AnalysisTap& t) : AnalysisWidget (t) {}

SpectrogramWidget::~SpectrogramWidget() = default;

// Longer transforms for longer frequency axes: 8192 points from 420 pixels, 2048 below 240, else
// 4096.
int SpectrogramWidget::automaticOrder (int axis) noexcept
{
    return axis >= 420 ? 13 : axis < 240 ? 11 : 12;
}

// Half the sample rate, at most 20 kHz. The floor of 40 keeps it above the 20 Hz of the lowest
// row, so the logarithm of their ratio, which sharpRows divides by, is never zero.
double SpectrogramWidget::topFrequency (double fs) noexcept
{
    return std::max (std::min (fs / 2.0, 20000.0), 40.0);
}

// Row 0 is the top frequency and the last row 20 Hz, with equal ratios between. With a top of 20
// kHz the middle row is at the square root of 20 * 20000, about 632 Hz.
double SpectrogramWidget::rowFrequency (int row, int rows, double fs) noexcept
{
    const double fmax = topFrequency (fs);
    const double h = std::max (rows - 1, 1);
    return fmax * std::pow (20.0 / fmax, std::clamp ((double) row / h, 0.0, 1.0));
}

// The number of frequency rows. In vertical layout time runs down the picture, so frequency lies
// along its width; ringLength is the other side.
int SpectrogramWidget::axisLength() const noexcept
{
    if (! image.isValid())
        return 0;
    return isVertical() ? image.getWidth() : image.getHeight();
}

int SpectrogramWidget::ringLength() const noexcept
{
    if (! image.isValid())
        return 0;
    return isVertical() ? image.getHeight() : image.getWidth();
}

// Builds every table and buffer whose length depends on the order, and does nothing when the order
// stays. The analysis takes its length from currentOrder, so the two must change together, here.
void SpectrogramWidget::prepare (int order)
{
    order = std::clamp (order, 10, 14);
    if (order == currentOrder && fft != nullptr)
        return;
    currentOrder = order;
    const int n = 1 << order;
    fft = std::make_unique<juce::dsp::FFT> (order);

    const double pi = juce::MathConstants<double>::pi;
    window.resize ((size_t) n);
    for (int i = 0; i < n; ++i)
        window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (2.0 * pi * i / n));

    // Sine tapers scaled to the Hann window's energy (3N/8), so Sharp and Classic read broadband
    // sound at the same level.
    const double c = std::sqrt (2.0 / (n + 1.0)) * std::sqrt (0.375 * n);
    for (int k = 1; k <= 4; ++k)
    {
        const double a = k * pi / (n + 1.0);
        // Each taper comes with its slope per sample and with itself times the distance from the
        // middle of the frame. sharpRows gets the frequency correction from the first and the time
        // offset from the second.
        auto& taper = tapers[(size_t) k - 1];
        auto& derivative = taperDerivatives[(size_t) k - 1];
        auto& ramp = taperRamps[(size_t) k - 1];
        taper.resize ((size_t) n);
        derivative.resize ((size_t) n);
        ramp.resize ((size_t) n);
        for (int j = 0; j < n; ++j)
        {
            const double value = c * std::sin ((j + 1) * a);
            taper[(size_t) j] = (float) value;
            derivative[(size_t) j] = (float) (c * a * std::cos ((j + 1) * a));
            ramp[(size_t) j] = (float) ((j - (n - 1) / 2.0) * value);
        }
    }
    // Twice n: the real transform works in place and leaves pairs of real and imaginary parts.
    transformA.assign (2 * (size_t) n, 0.0f);
    transformB.assign (2 * (size_t) n, 0.0f);
    transformC.assign (2 * (size_t) n, 0.0f);
    transformD.assign (2 * (size_t) n, 0.0f);
    pairInput.assign ((size_t) n, {});
    pairOutput.assign ((size_t) n, {});
    power.assign ((size_t) n / 2, 0.0f);
}

void SpectrogramWidget::updateColourTable()
{
    const auto hash = gradientStopHash (appAccentPaint());
    const auto well = themePalette().track;
    if (lutBuilt && lutMap == colorMap && lutAccentHash == hash && lutWell == well)
        return;
    // The exponent darkens the lower levels: entry 128 takes the map at about 0.42 and not 0.50.
    // Entry 0 is the colour of silence, which resized fills new pictures with.
    for (int i = 0; i < 256; ++i)
        colourLut[(size_t) i] = colourMapColour (colorMap, std::pow ((float) i / 255.0f, 1.25f));
    lutMap = colorMap;
    lutAccentHash = hash;
    lutWell = well;
    lutBuilt = true;
}

float SpectrogramWidget::levelToUnit (float db) const noexcept
{
    const float x = db + 90.0f;
    // Both curves reach 1 at -6 dB, where x is 84 and 10^(84/20) is 10^4.2. At -48 dB the
    // logarithmic one gives 0.5 and the linear one about 0.008.
    const float a = spectroCurve == 1 ? std::clamp (std::pow (10.0f, x / 20.0f) / std::pow (10.0f, 4.2f), 0.0f, 1.0f)
                                      : std::clamp (x / 84.0f, 0.0f, 1.0f);
    // The boost multiplies by 1 at 0 and by 3 at 1; what goes past the top is cut off.
    return std::clamp ((2.0f * spectroBoost + 1.0f) * a, 0.0f, 1.0f);
}

void SpectrogramWidget::resized()
{
    updateColourTable();
    const int w = std::max (getWidth(), 4), h = std::max (getHeight(), 4);
    juce::Image fresh (juce::Image::ARGB, w, h, false);
    fresh.clear (fresh.getBounds(), juce::Colour (colourLut[0]));

    if (ready && image.isValid() && image.getWidth() > 0 && image.getHeight() > 0)
    {
        // Carry the picture over, stretched, with the oldest column first.
        juce::Graphics g (fresh);
        g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
        const int p = writeColumn;
        const bool vertical = isVertical();
        const int oldLength = vertical ? image.getHeight() : image.getWidth();
        const int newLength = vertical ? h : w;
        // Where the older part ends in the new picture. With 400 old columns, p = 100 and 200 new
        // ones, columns 100 to 399 fill the first 150 and columns 0 to 99 the last 50.
        const int u = std::clamp ((int) std::lround ((double) (oldLength - p) / oldLength * newLength), 0, newLength);
        auto drawPiece = [&] (int from, int count, int to, int toCount)
        {
            if (count <= 0 || toCount <= 0)
                return;
            if (vertical)
                g.drawImage (image, 0, to, w, toCount, 0, from, image.getWidth(), count);
            else
                g.drawImage (image, to, 0, toCount, h, from, 0, count, image.getHeight());
        };
        drawPiece (p, oldLength - p, 0, u);
        if (p > 0 && u < newLength)
            drawPiece (0, p, u, newLength - u);
    }

    image = fresh;
    gpuImage.invalidate();
    dirtyRect = {};
    // The carried picture starts with its oldest column, so the next one to overwrite is column 0.
    writeColumn = 0;
    // The stretched picture is not known to be made of equal columns, so the count towards rest
    // begins again.
    sameColumns = 0;
    ++pictureSerial;
    ready = true;

    const int wanted = automaticOrder (isVertical() ? w : h);
    // A size chosen by hand survives resizing; only the automatic one follows the axis.
    if (autoFft)
        requestedOrder = wanted;
    prepare (requestedOrder);
    rowHistory.clear();
}

// With smoothing off the history is not in use and is not tested. An energy of 1e-12 at 1024
// points is 20 * log10 (2 / 1024 * 1e-6), about -174 dB, and longer transforms put it lower still.
bool SpectrogramWidget::stateAtRest() const
{
    // Every shown column is the column of silence once the ring is full of equal columns and
    // the smoothing's memory has died away below the -100 dB floor of every row.
    return sameColumns >= ringLength()
           && (smoothAlpha >= 0.999f
               || std::all_of (rowHistory.begin(), rowHistory.end(), [] (float e) { return e < 1.0e-12f; }));
}

// Takes in what decides a column's colours, including the accent gradient and the track colour
// that updateColourTable watches.
juce::uint64 SpectrogramWidget::settingsKey() const
{
    return hashNumbers (gradientStopHash (appAccentPaint()),
                        { tapAnalysisRate (*tap), (double) currentOrder, (double) reassign, (double) smoothAlpha, (double) tilt,
                          (double) colorMap, (double) spectroOrient, (double) spectroCurve, (double) spectroBoost,
                          (double) themePalette().track });
}

void SpectrogramWidget::tick()
{
    if (! ready || ! image.isValid() || fft == nullptr)
        return;

    // Collects fractions of a column, so the scroll speed does not hang on the tick rate: at 0.5 a
    // tick, every second tick writes one.
    columnCarry += fixedFrameRate() == 1 ? 1.0 : frameDeltaScale();
    if (columnCarry < 1.0)
        return;
    // At most 4 columns a tick, with the rest cut to one: a carry of 9 writes 4 and keeps 1, so a
    // stall is not made up by a long rush. This happens before the rest test, so no backlog grows
    // during silence.
    const int due = std::min ((int) columnCarry, 4);
    columnCarry = std::min (columnCarry - due, 1.0);

    const int n = 1 << currentOrder;
    readTapWithMid (*tap, left, right, mid, n);
    if (restsThisTick (allSilent (mid)))
        return;

    const int rows = axisLength();
    const double fs = tapAnalysisRate (*tap);
    const double fmax = topFrequency (fs);
    rowDb.assign ((size_t) rows, -100.0f);
    // Must be zero before the analysis, since sharpRows adds to it.
    rowEnergy.assign ((size_t) rows, 0.0f);

    if (reassign)
        sharpRows (rows, fs, fmax);
    else
        classicRows (rows, fs, fmax);

    if (smoothAlpha < 0.999f)
    {
        // When the number of rows changes, the old energies belong to other frequencies, so the
        // smoothing starts from nothing.
        if ((int) rowHistory.size() != rows)
            rowHistory.assign ((size_t) rows, 0.0f);
        for (size_t i = 0; i < (size_t) rows; ++i)
        {
            // Blends energies, not dB. At 0.75 a row takes three quarters of the new value and a
            // quarter of the last; one tick is one step however many columns are due.
            const float e = smoothAlpha * rowEnergy[i] + (1.0f - smoothAlpha) * rowHistory[i];
            rowEnergy[i] = e;
            rowHistory[i] = e;
        }
    }

    // A full-scale sine on a bin peaks at n / 4 under the Hann window, so this gives 0.5, or -6
    // dB, the top of the scale in levelToUnit.
    const float scale = 2.0f / (float) n;
    for (int i = 0; i < rows; ++i)
    {
        const float e = rowEnergy[(size_t) i];
        const float g = scale * std::sqrt (e);
        float db = (e > 0.0f && g > 0.0f) ? std::max (20.0f * std::log10 (g), -100.0f) : -100.0f;
        // Counts octaves above 1 kHz and leaves everything below alone: a tilt of 3 adds 6 dB at 4
        // kHz.
        db += tilt * (float) std::log2 (std::max (rowFrequency (i, rows, fs) / 1000.0, 1.0));
        rowDb[(size_t) i] = db;
    }

    writeColumns (due);

    // The ring scrolls, but a ring of equal columns (a settled silence) looks the same after
    // any number of further equal ones: the picture changed only when the columns written
    // lately and the ones shown before them are not all alike.
    if (sameColumns < ringLength() + due)
        ++pictureSerial;
    repaintWhenChanged (pictureSerial);
}

// Gives each row the strongest bin in its band where rows are wider than bins, and a blend of two
// bins where they are narrower.
void SpectrogramWidget::classicRows (int rows, double fs, double fmax)
{
    const int n = 1 << currentOrder;
    const int half = n / 2;
    std::fill (transformA.begin(), transformA.end(), 0.0f);
    for (int i = 0; i < n; ++i)
        transformA[(size_t) i] = mid[(size_t) i] * window[(size_t) i];
    fft->performRealOnlyForwardTransform (transformA.data(), true);
    for (int t = 0; t < half; ++t)
    {
        const float re = transformA[2 * (size_t) t], im = transformA[2 * (size_t) t + 1];
        power[(size_t) t] = re * re + im * im;
    }

    const double h = std::max (rows - 1, 1);
    const double ratio = 20.0 / fmax;
    for (int i = 0; i < rows; ++i)
    {
        // The band runs from half a row above to half a row below, and fa is the higher end
        // because frequency falls as i rises.
        const double fa = fmax * std::pow (ratio, std::clamp ((i - 0.5) / h, 0.0, 1.0));
        const double fb = fmax * std::pow (ratio, std::clamp ((i + 0.5) / h, 0.0, 1.0));
        const int ba = std::clamp ((int) std::floor (fa * n / fs), 1, half - 1);
        const int bb = std::clamp ((int) std::floor (fb * n / fs), 1, half - 1);
        if (ba > bb)
        {
            // The maximum keeps a narrow peak from vanishing between rows. With 4096 points at 48
            // kHz and 400 rows, row 0 covers bins 1691 to 1706.
            rowEnergy[(size_t) i] = *std::max_element (power.begin() + bb, power.begin() + ba + 1);
        }
        else
        {
            const double q = rowFrequency (i, rows, fs) * n / fs;
            // Stops at half - 2 so that m + 1 is still a bin. In the same setup the 20 Hz row has
            // q = 1.71: 29% of bin 1 and 71% of bin 2.
            const int m = std::clamp ((int) q, 1, half - 2);
            // Rows below the first bin or above the last lie outside m..m+1: hold the nearer bin
            // rather than extrapolate into negative energy.
            const auto w = (float) std::clamp (q - m, 0.0, 1.0);
            rowEnergy[(size_t) i] = (1.0f - w) * power[(size_t) m] + w * power[(size_t) m + 1];
        }
    }
}

// Moves each bin's energy to the frequency its phase points to, for four tapers, and averages
// them. A tone spread over several bins thus gathers in a row or two.
void SpectrogramWidget::sharpRows (int rows, double fs, double fmax)
{
    const int n = 1 << currentOrder;
    const int half = n / 2;
    // Turns radians per sample into Hz.
    const double H = fs / juce::MathConstants<double>::twoPi;
    // How far from the middle of the frame, in samples, energy may lie before it fades: 5% of the
    // frame or a sixtieth of a second, whichever is longer. At 48 kHz and 4096 points that is 800.
    const double u = std::max (0.05 * n, fs / 60.0);
    // The power that reads as -78 dB with the 2 / n scaling of tick. Skipping weaker bins also
    // keeps the divisions by P away from zero.
    const double threshold = std::pow (std::pow (10.0, -3.9) / (2.0 / n), 2.0);
    const double h = std::max (rows - 1, 1);
    const double span = std::log (fmax / 20.0);

    // The twelve transforms of a column are of real signals, and this FFT takes a real signal as
    // a complex one with a zero imaginary part. So two go through one complex transform, the
    // first as the real part and the second as the imaginary part, and are separated from its
    // output by symmetry: X[j] = (Z[j] + conj Z[n - j]) / 2, Y[j] = (Z[j] - conj Z[n - j]) / 2i.
    // Half the work, the same spectra within float rounding.
    auto transformPair = [this, n, half] (const std::vector<float>& first, const std::vector<float>& second,
                                          std::vector<float>& out1, std::vector<float>& out2)
    {
        for (int i = 0; i < n; ++i)
            pairInput[(size_t) i] = { mid[(size_t) i] * first[(size_t) i], mid[(size_t) i] * second[(size_t) i] };
        fft->perform (pairInput.data(), pairOutput.data(), false);
        for (int j = 0; j <= half; ++j)
        {
            const auto z = pairOutput[(size_t) j];
            // The mask turns index n, which j = 0 asks for, into 0; it works because n is a power
            // of two.
            const auto m = pairOutput[(size_t) ((n - j) & (n - 1))];
            out1[2 * (size_t) j] = 0.5f * (z.real() + m.real());
            out1[2 * (size_t) j + 1] = 0.5f * (z.imag() - m.imag());
            out2[2 * (size_t) j] = 0.5f * (z.imag() + m.imag());
            out2[2 * (size_t) j + 1] = 0.5f * (m.real() - z.real());
        }
    };

    for (size_t k = 0; k < 4; ++k)
    {
        transformPair (tapers[k], taperDerivatives[k], transformA, transformB);
        // The ramps of tapers k and k + 1 share one transform.
        if (k % 2 == 0)
            transformPair (taperRamps[k], taperRamps[k + 1], transformC, transformD);
        else
            std::swap (transformC, transformD);
        for (int j = 1; j < half; ++j)
        {
            const double ar = transformA[2 * (size_t) j], ai = transformA[2 * (size_t) j + 1];
            const double P = ar * ar + ai * ai;
            if (P < threshold)
                continue;
            const double br = transformB[2 * (size_t) j], bi = transformB[2 * (size_t) j + 1];
            const double cr = transformC[2 * (size_t) j], ci = transformC[2 * (size_t) j + 1];
            // B conj(A) and C conj(A)
            const double imBA = bi * ar - br * ai;
            const double reCA = cr * ar + ci * ai;
            const double F = j * fs / n - H * imBA / P;
            const double tau = reCA / P;
            // Energy centred in the frame counts fully; at a distance of u samples it counts about
            // 61%.
            const double w = std::exp (-tau * tau / (2.0 * u * u));
            if (F < 20.0 || F > fmax)
                continue;
            // The inverse of rowFrequency: the top frequency gives 0 and 20 Hz gives h. The range
            // test above keeps the logarithm between those ends.
            const double y = std::log (fmax / F) / span * h;
            const int g = (int) std::floor (y);
            const double frac = y - g;
            // Splits the energy between two neighbouring rows, so a gliding tone moves smoothly: y
            // = 10.25 puts 75% in row 10 and 25% in row 11.
            if (g >= 0 && g < rows)
                rowEnergy[(size_t) g] += (float) ((1.0 - frac) * w * P);
            if (g + 1 >= 0 && g + 1 < rows)
                rowEnergy[(size_t) g + 1] += (float) (frac * w * P);
        }
    }
    for (auto& e : rowEnergy)
        e *= 0.25f;
}

void SpectrogramWidget::writeColumns (int count)
{
    updateColourTable();
    const int rows = axisLength();
    const int ring = std::max (ringLength(), 1);
    const bool vertical = isVertical();

    // Every column of one tick shows the same levels.
    bool equal = (int) newestColumn.size() == rows;
    newestColumn.resize ((size_t) rows);
    for (int i = 0; i < rows; ++i)
    {
        const int index = std::clamp ((int) (levelToUnit (rowDb[(size_t) i]) * 255.0f + 0.5f), 0, 255);
        const auto colour = colourLut[(size_t) index] | 0xFF000000u;
        equal = equal && newestColumn[(size_t) i] == colour;
        newestColumn[(size_t) i] = colour;
    }
    // Equal columns extend the run and a different one starts it again at count. The cap keeps a
    // long silence from overflowing the int.
    sameColumns = std::min ((equal ? sameColumns : 0) + count, 1 << 30);

    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    for (int c = 0; c < count; ++c)
    {
        for (int i = 0; i < rows; ++i)
        {
            const auto colour = newestColumn[(size_t) i];
            auto* pixel = reinterpret_cast<juce::PixelARGB*> (vertical ? data.getPixelPointer (i, writeColumn)
                                                                         : data.getPixelPointer (writeColumn, i));
            pixel->set (juce::PixelARGB ((juce::uint8) 255, (juce::uint8) (colour >> 16), (juce::uint8) (colour >> 8),
                                         (juce::uint8) colour));
        }
        const auto column = vertical ? juce::Rectangle<int> (0, writeColumn, rows, 1) : juce::Rectangle<int> (writeColumn, 0, 1, rows);
        // Collects what changed since the last paint. When the ring wraps within that time, the
        // union of the last column and column 0 is the whole picture.
        dirtyRect = dirtyRect.isEmpty() ? column : dirtyRect.getUnion (column);
        // Now points at the oldest column, which is both the next to be overwritten and the first
        // that paint shows.
        writeColumn = (writeColumn + 1) % ring;
    }
}

void SpectrogramWidget::paint (juce::Graphics& g)
{
    if (! ready || ! image.isValid())
    {
        if (showsBackground())
            g.fillAll (juce::Colour (0xFF0A0A0Cu));
        return;
    }

    juce::Image shown = image;
    if (gpuFxActive())
    {
        // Passes along only the area written since the last paint. If the upload fails, shown is
        // still the software image, so this paint is complete all the same.
        auto uploaded = gpuImage.upload (image, dirtyRect);
        if (uploaded.isValid())
            shown = uploaded;
        else
            gpuFxDisableForSession ("spectrogram");
    }
    else
    {
        // Columns written while the GPU is off never reach its copy, so the copy is dropped rather
        // than shown stale later.
        gpuImage.invalidate();
    }
    dirtyRect = {};

    juce::Graphics::ScopedSaveState state (g);
    g.setOpacity (1.0f);
    // Oldest part first, then the part before the write position. With p = 100 in a ring of 400,
    // columns 100 to 399 go to 0 and columns 0 to 99 to 300, so the newest ends up at the right or
    // bottom edge.
    const int p = writeColumn;
    const int w = shown.getWidth(), h = shown.getHeight();
    if (isVertical())
    {
        g.drawImage (shown, 0, 0, w, h - p, 0, p, w, h - p);
        if (p > 0)
            g.drawImage (shown, 0, h - p, w, p, 0, 0, w, p);
    }
    else
    {
        g.drawImage (shown, 0, 0, w - p, h, p, 0, w - p, h);
        if (p > 0)
            g.drawImage (shown, w - p, 0, p, h, 0, 0, p, h);
    }
}

void SpectrogramWidget::setColourMap (int index)
{
    colorMap = index;
    repaint();
}

void SpectrogramWidget::saveSettings (juce::XmlElement& e)
{
    e.setAttribute ("reassign", reassign ? "1" : "0");
    e.setAttribute ("smoothAlpha", (double) smoothAlpha);
    e.setAttribute ("autoFft", autoFft ? "1" : "0");
    // Saves the order in use, even an automatic one; loadSettings takes it up only when autoFft is
    // off.
    e.setAttribute ("fftOrder", currentOrder);
    e.setAttribute ("tilt", (double) tilt);
    e.setAttribute ("colorMap", colorMap);
    e.setAttribute ("spectroOrient", spectroOrient);
    e.setAttribute ("spectroCurve", spectroCurve);
    e.setAttribute ("spectroBoost", (double) spectroBoost);
    writeBackgroundFlags (e, bgGuides);
}

void SpectrogramWidget::loadSettings (const juce::XmlElement& e)
{
    reassign = readFlagAttribute (e, "reassign", reassign);
    // Non-finite numbers keep the current value (the reader refuses them); the weights stay in range.
    smoothAlpha = std::clamp (readFloatAttribute (e, "smoothAlpha", smoothAlpha), 0.0f, 1.0f);
    autoFft = readFlagAttribute (e, "autoFft", autoFft);
    if (! autoFft && e.hasAttribute ("fftOrder"))
    {
        requestedOrder = std::clamp (readIntAttribute (e, "fftOrder", requestedOrder), 10, 14);
        prepare (requestedOrder);
    }
    tilt = readFloatAttribute (e, "tilt", tilt);
    colorMap = readIntAttribute (e, "colorMap", colorMap);
    const int orient = readIntAttribute (e, "spectroOrient", spectroOrient);
    // Anything but vertical lays out horizontally; store it that way so the picture and the
    // panel agree.
    spectroOrient = orient == 1 ? 1 : 0;
    spectroCurve = readIntAttribute (e, "spectroCurve", spectroCurve);
    spectroBoost = std::clamp (readFloatAttribute (e, "spectroBoost", spectroBoost), 0.0f, 1.0f);
    readBackgroundFlags (e, bgGuides);
    repaint();
}

std::unique_ptr<juce::Component> SpectrogramWidget::createSettingsPanel (std::function<void()> onChange)
{
    auto stack = makeSettingsStack();
    juce::Component::SafePointer<SpectrogramWidget> safe (this);
    auto changed = [onChange] { if (onChange) onChange(); };

    stack->addSection ("Analysis");
    stack->addChoice ("Mode", { "Classic", "Sharp" }, reassign ? 1 : 0, [safe, changed] (int index)
    {
        if (safe == nullptr)
            return;
        safe->reassign = index == 1;
        changed();
    });
    stack->addChoice ("Curve", { "Logarithmic", "Linear" }, spectroCurve, [safe, changed] (int index)
    {
        if (safe == nullptr)
            return;
        safe->spectroCurve = index;
        changed();
    });
    auto near = [] (float a, float b) { return std::abs (a - b) <= 0.01f; };
    // A loaded value that matches none of the three choices shows as Light, but stays as it is
    // until the user picks an item.
    const int smoothing = near (smoothAlpha, 0.5f) ? 2 : near (smoothAlpha, 0.75f) ? 1 : near (smoothAlpha, 1.0f) ? 0 : 1;
    stack->addChoice ("Smoothing", { "Off", "Light", "Medium" }, smoothing, [safe, changed] (int index)
    {
        if (safe == nullptr)
            return;
        static constexpr float values[] = { 1.0f, 0.75f, 0.5f };
        safe->smoothAlpha = values[std::clamp (index, 0, 2)];
        changed();
    });
    // Items 1 to 5 stand for orders 10 to 14, so order 12 shows as item 3, "4096"; the callback
    // goes back with 9 + index.
    const int fftSelected = autoFft ? 0 : (currentOrder >= 10 && currentOrder <= 14 ? 1 + currentOrder - 10 : 1);
    stack->addChoice ("FFT size", { "Auto", "1024", "2048", "4096", "8192", "16384" }, fftSelected, [safe, changed] (int index)
    {
        if (safe == nullptr)
            return;
        if (index == 0)
        {
            safe->autoFft = true;
            // The automatic order depends on the axis length, which resized looks up; it also
            // calls prepare.
            safe->resized();
        }
        else
        {
            safe->autoFft = false;
            safe->requestedOrder = 9 + index;
            safe->prepare (safe->requestedOrder);
        }
        changed();
    });
    const int tiltSelected = (int) tilt == 3 ? 1 : (int) tilt == 6 ? 2 : 0;
    stack->addChoice ("Tilt", { "0 dB/oct", "3 dB/oct", "6 dB/oct" }, tiltSelected, [safe, changed] (int index)
    {
        if (safe == nullptr)
            return;
        safe->tilt = 3.0f * (float) std::clamp (index, 0, 2);
        changed();
    });

    stack->addSection ("Look");
    stack->addChoice ("Orientation", { "Horizontal", "Vertical" }, spectroOrient, [safe, changed] (int index)
    {
        if (safe == nullptr)
            return;
        if (index != safe->spectroOrient)
        {
            safe->spectroOrient = index;
            safe->rowHistory.clear();
            // The number of rows and the ring length trade places, so the picture has to be
            // rebuilt before the next tick writes to it.
            safe->resized();
            safe->repaint();
        }
        changed();
    });
    stack->addChoice ("Gradient", colourMapNames(), colorMap, [safe, changed] (int index)
    {
        if (safe == nullptr)
            return;
        safe->colorMap = index;
        changed();
    });
    stack->addSlider ("Brightness", 0.0, 1.0, 0.02, spectroBoost,
                      [safe] (double v)
                      {
                          if (safe == nullptr)
                              return;
                          safe->spectroBoost = std::clamp ((float) v, 0.0f, 1.0f);
                          safe->repaint();
                      },
                      onChange, {});
    addBackgroundRows (*stack, bgGuides, *this, onChange, false);
    return stack;
}

#include "editor/MeterBar.h"

#include "look/CopyingRenderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace kv3
{
namespace
{
    float overlap (float from, float to, float lower, float upper) noexcept
    {
        return std::max (0.0f, std::min (to, upper) - std::max (from, lower));
    }

    /** The bar at one pixel scale, row by row: each pixel's colour over nothing, premultiplied. */
    class BarPixels
    {
    public:
        BarPixels (const MeterBar& bar, float scale)
            : shape (bar.area * scale),
              // a bar too short for round ends gets flatter ones, as the framework rounds a rectangle
              radiusAcross (std::min (bar.cornerRadius * scale, 0.5f * shape.getWidth())),
              radius (std::min (bar.cornerRadius * scale, 0.5f * shape.getHeight())),
              box (shape.getSmallestIntegerContainer()),
              endCoverage ((size_t) box.getWidth()),
              row ((size_t) box.getWidth())
        {
            for (int x = box.getX(); x < box.getRight(); ++x)
            {
                columnCoverage.push_back (overlap ((float) x, (float) x + 1.0f, shape.getX(), shape.getRight()));
                columnLevels.push_back (levelOf (columnCoverage.back()));
            }
            const auto premultiplied = [] (juce::Colour c)
            {
                const float alpha = c.getFloatAlpha();
                return std::array<float, 4> { 255.0f * alpha, alpha * c.getRed(), alpha * c.getGreen(), alpha * c.getBlue() };
            };
            topColour = premultiplied (bar.top);
            footColour = premultiplied (bar.foot);
            perRow = 1.0f / std::max (shape.getHeight(), 1.0e-3f);
        }

        juce::Rectangle<int> bounds() const noexcept { return box; }

        /** One row of the box's pixels, left to right. */
        const juce::PixelARGB* rowAt (int y)
        {
            const auto colour = colourAt (y);
            if (isWhole (y))
            {
                for (size_t i = 0; i < row.size(); ++i)
                    row[i] = covered (colour, columnLevels[i]);
                return row.data();
            }
            if (radius <= 0.0f) // square ends: the first and last rows are partly covered
            {
                const float upright = overlap ((float) y, (float) y + 1.0f, shape.getY(), shape.getBottom());
                for (size_t i = 0; i < row.size(); ++i)
                    row[i] = covered (colour, levelOf (upright * columnCoverage[i]));
                return row.data();
            }
            coverBesideAnEnd (y);
            for (size_t i = 0; i < row.size(); ++i)
                row[i] = covered (colour, levelOf (endCoverage[i]));
            return row.data();
        }

        /** Blends some of the box's columns of a row into pixels, the first of them at target. */
        template <typename Pixel>
        void blendRow (Pixel* target, int y, juce::Range<int> columns)
        {
            if (! isWhole (y)) // the rows beside the ends, and partly covered ones
            {
                const auto* source = rowAt (y) + columns.getStart();
                for (int i = 0; i < columns.getLength(); ++i)
                    target[i].blend (source[i]);
                return;
            }
            // most rows: the row's colour, cut at the sides
            const auto colour = colourAt (y);
            const int* levels = columnLevels.data() + columns.getStart();
            for (int i = 0; i < columns.getLength(); ++i)
            {
                if (levels[i] == 255)
                    target[i].blend (colour);
                else if (levels[i] > 0)
                    target[i].blend (covered (colour, levels[i]));
            }
        }

    private:
        static int levelOf (float coverage) noexcept { return (int) (255.0f * coverage + 0.5f); }

        static juce::PixelARGB covered (juce::PixelARGB colour, int level) noexcept
        {
            if (level <= 0)
                return juce::PixelARGB (0, 0, 0, 0);
            if (level < 255)
                colour.multiplyAlpha (level);
            return colour;
        }

        /** Whether a row lies wholly within the bar's straight part: each pixel covered as its column is. */
        bool isWhole (int y) const noexcept
        {
            return (float) y >= shape.getY() + radius && (float) y + 1.0f <= shape.getBottom() - radius;
        }

        /** The gradient at the row's centre, premultiplied. */
        juce::PixelARGB colourAt (int y) const noexcept
        {
            const float position = juce::jlimit (0.0f, 1.0f, ((float) y + 0.5f - shape.getY()) * perRow);
            const auto channel = [&] (size_t k) { return (juce::uint8) (topColour[k] + position * (footColour[k] - topColour[k]) + 0.5f); };
            return juce::PixelARGB (channel (0), channel (1), channel (2), channel (3));
        }

        /** The share of each pixel of a row beside a rounded end that the bar covers: the row is cut
            in sixteen thinner ones, each as wide as the rounding leaves the bar there. */
        void coverBesideAnEnd (int y)
        {
            constexpr int slices = 16;
            std::fill (endCoverage.begin(), endCoverage.end(), 0.0f);
            for (int k = 0; k < slices; ++k)
            {
                const float sliceY = (float) y + ((float) k + 0.5f) / (float) slices;
                if (sliceY < shape.getY() || sliceY >= shape.getBottom())
                    continue;
                const float fromEnd = std::max ({ 0.0f, shape.getY() + radius - sliceY, sliceY - (shape.getBottom() - radius) });
                const float inset = radiusAcross * (1.0f - std::sqrt (std::max (0.0f, 1.0f - juce::square (fromEnd / radius))));
                const float left = shape.getX() + inset, right = shape.getRight() - inset;
                for (size_t i = 0; i < endCoverage.size(); ++i)
                {
                    const float x = (float) (box.getX() + (int) i);
                    endCoverage[i] += overlap (x, x + 1.0f, left, right) / (float) slices;
                }
            }
        }

        juce::Rectangle<float> shape; // in pixels
        float radiusAcross, radius; // of the ends' rounding: across the bar, and upright
        juce::Rectangle<int> box;
        std::array<float, 4> topColour {}, footColour {}; // alpha, red, green, blue, premultiplied
        float perRow = 1.0f;               // the gradient's move from one row to the next
        std::vector<float> columnCoverage; // of each column of the box, by the bar's straight sides
        std::vector<int> columnLevels;     // the same, of 255
        std::vector<float> endCoverage;    // of each column, in the row beside an end last worked out
        std::vector<juce::PixelARGB> row;
    };

    template <typename Pixel>
    void blendInto (const juce::Image::BitmapData& window, juce::Point<int> origin, juce::Rectangle<int> area, BarPixels& bar)
    {
        const auto columns = area.getHorizontalRange() - origin.x;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            bar.blendRow (reinterpret_cast<Pixel*> (window.getPixelPointer (area.getX(), y)), y - origin.y + bar.bounds().getY(), columns);
    }
} // namespace

void MeterBar::paint (juce::Graphics& g) const
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    BarPixels bar (*this, scale);
    const auto box = bar.bounds();
    if (box.isEmpty())
        return;
    const auto placement = juce::AffineTransform::translation ((float) box.getX(), (float) box.getY()).scaled (1.0f / scale);
    if (const auto target = CopyingRenderer::pixelTarget (g, box.withZeroOrigin(), placement))
    {
        const juce::Image::BitmapData window (target->pixels, juce::Image::BitmapData::readWrite);
        for (const auto clipped : target->areas)
        {
            if (window.pixelStride == 4)
                blendInto<juce::PixelARGB> (window, target->origin, clipped, bar);
            else
                blendInto<juce::PixelRGB> (window, target->origin, clipped, bar);
        }
        return;
    }
    juce::Image image (juce::Image::ARGB, box.getWidth(), box.getHeight(), false);
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < box.getHeight(); ++y)
            std::copy_n (bar.rowAt (box.getY() + y), box.getWidth(), reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y)));
    }
    juce::Graphics::ScopedSaveState saved (g);
    g.setOpacity (1.0f);
    g.drawImageTransformed (image, placement);
}
} // namespace kv3

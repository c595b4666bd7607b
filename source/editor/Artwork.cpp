/*
 * Paints the plug-in window's fixed backdrop (gradients, grain, header, display well, panels, knob
 * bodies, captions and meter scale) into an image of any requested pixel size. render clamps the
 * size, looks it up in the framework's image cache by a key built from that size, and only on a
 * miss calls renderAt. renderAt draws everything in design coordinates under a scale transform to
 * the image's pixels. The helpers stack: raisedPanel and recess combine fills, strokes and
 * shadows, and dropShadow redoes the blur at physical pixel size so scaled drawings keep their
 * softness.
 */
#include "editor/Artwork.h"

#include "look/Fonts.h"

namespace kv3::artwork
{
namespace
{
    using Rect = juce::Rectangle<float>;

    const juce::Colour captionColour (0xFF9A9DA3u), dimText (0xFF70747Au), accent (0xFF00D4FFu);

    juce::Path rounded (Rect r, float radius)
    {
        juce::Path p;
        p.addRoundedRectangle (r, radius);
        return p;
    }

    // The gradient runs from the path's own top to its bottom, so each shape gets the full colour
    // range whatever its height or position.
    void verticalFill (juce::Graphics& g, const juce::Path& p, juce::Colour top, juce::Colour bottom)
    {
        const auto b = p.getBounds();
        g.setGradientFill (juce::ColourGradient (top, 0.0f, b.getY(), bottom, 0.0f, b.getBottom(), false));
        g.fillPath (p);
    }

    void strokeVertical (juce::Graphics& g, const juce::Path& p, juce::Colour top, juce::Colour bottom, float thickness)
    {
        const auto b = p.getBounds();
        g.setGradientFill (juce::ColourGradient (top, 0.0f, b.getY(), bottom, 0.0f, b.getBottom(), false));
        g.strokePath (p, juce::PathStrokeType (thickness));
    }

    /** A blurred shadow of a shape, computed at the pixel size of the image drawn into: the framework
        blurs in the drawing's own units, which a scaled drawing would then stretch. */
    void dropShadow (juce::Graphics& g, const juce::Path& shape, juce::Colour colour, float blur, float offsetY)
    {
        // This factor includes the transform renderAt adds, so it is 1 only when the image matches
        // the design size; in that case the plain framework shadow is already correct.
        const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
        if (scale == 1.0f)
        {
            juce::DropShadow (colour, juce::roundToInt (blur), { 0, juce::roundToInt (offsetY) }).drawForPath (g, shape);
            return;
        }
        // The shape is moved into pixel units and the context's scale is undone, so the blur works
        // on real pixels. For example, at scale 2 a blur of 18 and an offset of 6 become 36 and 12
        // pixels, which looks like the unscaled shadow at double size. The saved state restores
        // the transform on return.
        juce::Graphics::ScopedSaveState saved (g);
        auto pixelShape = shape;
        pixelShape.applyTransform (juce::AffineTransform::scale (scale));
        g.addTransform (juce::AffineTransform::scale (1.0f / scale));
        juce::DropShadow (colour, juce::roundToInt (blur * scale), { 0, juce::roundToInt (offsetY * scale) })
            .drawForPath (g, pixelShape);
    }

    /** A shadow cast inwards from the edge of a shape, as if it were cut into the surface. */
    void innerShadow (juce::Graphics& g, const juce::Path& shape, float blur, float offsetY, float alpha)
    {
        juce::Graphics::ScopedSaveState saved (g);
        // The clip keeps only what falls inside the shape, so the shadow shows only within the
        // cut.
        g.reduceClipRegion (shape);
        juce::Path outside;
        // The even-odd winding turns the box plus the shape into a frame with a hole where the
        // shape is. The frame's shadow spills into the hole from the top edge. The box overshoots
        // by twice the blur plus 4 (16 units for a blur of 6), so the frame's outer edge casts
        // nothing that reaches the clip.
        outside.addRectangle (shape.getBounds().expanded (blur * 2.0f + 4.0f));
        outside.addPath (shape);
        outside.setUsingNonZeroWinding (false);
        dropShadow (g, outside, juce::Colours::black.withAlpha (alpha), blur, offsetY);
    }

    /** A raised plate with a soft shadow, a lit top edge and a dark outline. */
    void raisedPanel (juce::Graphics& g, Rect r, float radius)
    {
        const auto shape = rounded (r, radius);
        // There are two shadows: a wide soft one for depth and a tight darker one that seats the
        // plate's edge.
        dropShadow (g, shape, juce::Colours::black.withAlpha (0.55f), 18.0f, 6.0f);
        dropShadow (g, shape, juce::Colours::black.withAlpha (0.35f), 4.0f, 1.0f);
        verticalFill (g, shape, juce::Colour (0xFF26282Du), juce::Colour (0xFF1C1D21u));
        // The highlight sits half a unit inside the edge and fades from top to bottom; the dark
        // outline sits half a unit outside it.
        strokeVertical (g, rounded (r.reduced (0.5f), radius - 0.5f), juce::Colours::white.withAlpha (0.10f),
                        juce::Colours::white.withAlpha (0.015f), 1.0f);
        g.setColour (juce::Colour (0xFF0B0C0Eu).withAlpha (0.8f));
        g.strokePath (rounded (r.expanded (0.5f), radius + 0.5f), juce::PathStrokeType (1.0f));
    }

    /** A well cut into the surface: dark floor, shadow under its top edge, a lit lower lip. */
    void recess (juce::Graphics& g, Rect r, float radius, juce::Colour floorTop = juce::Colour (0xFF0F1013u),
                 juce::Colour floorBottom = juce::Colour (0xFF15171Au))
    {
        const auto shape = rounded (r, radius);
        // The ring just outside the well goes from dark at the top to light at the bottom, which
        // gives the lit lower lip.
        strokeVertical (g, rounded (r.expanded (0.75f), radius + 0.75f), juce::Colours::black.withAlpha (0.45f),
                        juce::Colours::white.withAlpha (0.09f), 1.5f);
        verticalFill (g, shape, floorTop, floorBottom);
        innerShadow (g, shape, 6.0f, 2.0f, 0.75f);
    }

    // The font is taken by value, so setting its kerning here leaves the caller's font unchanged.
    void tracked (juce::Graphics& g, const juce::String& text, juce::Font font, float tracking, Rect area,
                  juce::Colour colour, juce::Justification justification = juce::Justification::centred)
    {
        font.setExtraKerningFactor (tracking);
        g.setFont (font);
        g.setColour (colour);
        g.drawText (text, area, justification, false);
    }

    void caption (juce::Graphics& g, const juce::String& text, float centreX, float centreY)
    {
        // The 100 by 14 box is centred on the given point. A dark copy one unit lower is drawn
        // first as a shadow under the caption colour.
        const Rect area (centreX - 50.0f, centreY - 7.0f, 100.0f, 14.0f);
        tracked (g, text, getBoldFont (10.5f), 0.14f, area.translated (0.0f, 1.0f), juce::Colours::black.withAlpha (0.55f));
        tracked (g, text, getBoldFont (10.5f), 0.14f, area, captionColour);
    }

    /** The fixed part of a knob: the groove its value arc runs in and the raised cap its pointer sits on. */
    void knobBody (juce::Graphics& g, Rect bounds)
    {
        const auto centre = bounds.getCentre();
        // For a 64-wide knob this gives an arc radius of 30 and a cap of 23.5. For a 100-wide knob
        // it gives 48 and 40, and the 34 threshold picks the larger knob's wider cap gap and
        // thicker groove.
        const float arcRadius = std::floor (bounds.getWidth() / 2.0f) - 2.0f;
        const float capRadius = arcRadius - (arcRadius >= 34.0f ? 8.0f : 6.5f);

        juce::Path groove;
        // Angles run clockwise from twelve o'clock, so the arc from 1.2π to 2.8π sweeps 1.6π and
        // leaves its gap centred at six o'clock.
        groove.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, juce::MathConstants<float>::pi * 1.2f,
                              juce::MathConstants<float>::pi * 2.8f, true);
        g.setColour (juce::Colours::black.withAlpha (0.55f));
        g.strokePath (groove, juce::PathStrokeType (arcRadius >= 34.0f ? 6.0f : 5.0f, juce::PathStrokeType::curved,
                                                    juce::PathStrokeType::rounded));

        const Rect cap = Rect (capRadius * 2.0f, capRadius * 2.0f).withCentre (centre);
        juce::Path capShape;
        capShape.addEllipse (cap);
        juce::DropShadow (juce::Colours::black.withAlpha (0.7f), 10, { 0, 4 }).drawForPath (g, capShape);
        verticalFill (g, capShape, juce::Colour (0xFF3A3D44u), juce::Colour (0xFF1D1F23u));

        juce::Path face;
        // The face is inset by 14% of the cap radius and its gradient runs the other way (dark at
        // the top), so it reads as dished inside the lit rim.
        face.addEllipse (cap.reduced (capRadius * 0.14f));
        verticalFill (g, face, juce::Colour (0xFF24262Bu), juce::Colour (0xFF2E3036u));
        juce::Path rim;
        rim.addEllipse (cap.reduced (0.5f));
        strokeVertical (g, rim, juce::Colours::white.withAlpha (0.22f), juce::Colours::white.withAlpha (0.0f), 1.0f);

        // range end marks
        g.setColour (dimText.withAlpha (0.6f));
        for (float angle : { juce::MathConstants<float>::pi * 1.2f, juce::MathConstants<float>::pi * 2.8f })
        {
            // Each end dot sits 4.5 units beyond the groove, at the same two angles as the arc's
            // ends.
            const auto p = centre.getPointOnCircumference (arcRadius + 4.5f, angle);
            g.fillEllipse (Rect (2.0f, 2.0f).withCentre (p));
        }
    }

    void background (juce::Graphics& g)
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF2A2C31u), 0.0f, 0.0f, juce::Colour (0xFF161719u), 0.0f,
                                                 (float) height, false));
        g.fillAll();
        // The radial gradient's radius is the distance from its centre (half the width, 45% of the
        // height) to the corner at the origin, so the edges darken up to 35% black.
        juce::ColourGradient vignette (juce::Colours::transparentBlack, width * 0.5f, height * 0.45f,
                                       juce::Colours::black.withAlpha (0.35f), 0.0f, 0.0f, true);
        g.setGradientFill (vignette);
        g.fillAll();
    }

    /** A faint fixed grain, so the large flat areas read as a material rather than a fill. */
    void grain (juce::Image& image)
    {
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
        // The fixed seed makes every render at a given size produce the same grain. It runs over
        // image pixels, not design units, so the grain stays one pixel fine at every scale.
        juce::uint32 seed = 0x9E3779B9u;
        for (int y = 0; y < pixels.height; ++y)
            for (int x = 0; x < pixels.width; ++x)
            {
                seed = seed * 1664525u + 1013904223u;
                // The top byte of the seed maps to about ±0.0175. For example, 255 brightens by
                // 0.0175, while 0 darkens by 0.02625, because darkening is weighted by 1.5.
                const float n = ((float) (seed >> 24) / 255.0f - 0.5f) * 0.035f;
                const auto c = pixels.getPixelColour (x, y);
                pixels.setPixelColour (x, y, n > 0 ? c.brighter (n) : c.darker (-n * 1.5f));
            }
    }

    void header (juce::Graphics& g)
    {
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.035f), 0.0f, 0.0f,
                                                 juce::Colours::transparentWhite, 0.0f, 72.0f, false));
        g.fillRect (0, 0, width, 72);
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        // A dark one-unit rule with a faint light rule just below it reads as an engraved line;
        // the right column uses the same pair.
        g.fillRect (20.0f, 72.0f, 942.0f, 1.0f);
        g.setColour (juce::Colours::white.withAlpha (0.07f));
        g.fillRect (20.0f, 73.0f, 942.0f, 1.0f);

        tracked (g, "FERX AUDIO", getBoldFont (14.0f), 0.16f, { 30.0f, 27.0f, 118.0f, 16.0f }, juce::Colour (0xFFA5A3A8u),
                 juce::Justification::centredLeft);

        // The shadow copy uses the same font, kerning and box as the path below, 1.5 units lower,
        // so the two line up.
        tracked (g, "KV-3", getBoldFont (30.0f), 0.04f, Rect (391.0f, 11.0f, 200.0f, 30.0f).translated (0.0f, 1.5f),
                 juce::Colours::black.withAlpha (0.6f));
        const Rect title (391.0f, 11.0f, 200.0f, 30.0f);
        {
            juce::Graphics::ScopedSaveState saved (g);
            auto font = getBoldFont (30.0f);
            font.setExtraKerningFactor (0.04f);
            // The title is turned into a path so its gradient can span the title box from 4 units
            // inside its top to 4 inside its bottom. The saved state keeps that fill from leaking
            // into later drawing.
            juce::GlyphArrangement glyphs;
            glyphs.addFittedText (font, "KV-3", title.getX(), title.getY(), title.getWidth(), title.getHeight(),
                                  juce::Justification::centred, 1);
            juce::Path text;
            glyphs.createPath (text);
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xFFF2F4F7u), 0.0f, title.getY() + 4.0f,
                                                     juce::Colour (0xFFA9AEB6u), 0.0f, title.getBottom() - 4.0f, false));
            g.fillPath (text);
        }
        tracked (g, "KORVANE", getBoldFont (10.0f), 0.62f, { 391.0f, 44.0f, 200.0f, 12.0f }, accent.withAlpha (0.85f));

        tracked (g, "Track", getRegularFont (13.0f), 0.02f, { 800.0f, 31.0f, 40.0f, 14.0f }, juce::Colour (0xFFA5A3A8u),
                 juce::Justification::centred);
        recess (g, { 854.0f, 22.0f, 104.0f, 34.0f }, 17.0f);
        juce::Path arrow;
        // A small downward triangle at the right end of the recess beside the "Track" label.
        arrow.addTriangle (939.0f, 36.5f, 947.0f, 36.5f, 943.0f, 41.5f);
        g.setColour (juce::Colour (0xFFA5A3A8u));
        g.fillPath (arrow);
    }

    void displayWell (juce::Graphics& g)
    {
        const Rect well (24.0f, 92.0f, 662.0f, 214.0f);
        // This well is given darker floor colours than recess's defaults.
        recess (g, well, 12.0f, juce::Colour (0xFF0A0B0Du), juce::Colour (0xFF0E1013u));
    }

    void lowerLeftPanel (juce::Graphics& g)
    {
        raisedPanel (g, { 23.0f, 320.0f, 392.0f, 171.0f }, 10.0f);
        recess (g, { 88.0f, 344.0f, 111.0f, 40.0f }, 13.0f);
        knobBody (g, { 66.0f, 398.0f, 64.0f, 64.0f });
        knobBody (g, { 158.0f, 398.0f, 64.0f, 64.0f });
        knobBody (g, { 266.0f, 353.0f, 100.0f, 100.0f });
        // Each caption is centred on its knob's centre: 66 plus 32 gives 98, 158 plus 32 gives
        // 190, and 266 plus 50 gives 316.
        caption (g, "PIVOT", 98.0f, 469.0f);
        caption (g, "SLOPE", 190.0f, 469.0f);
        caption (g, "GRAVITY", 316.0f, 469.0f);
    }

    void lowerMiddlePanel (juce::Graphics& g)
    {
        raisedPanel (g, { 429.0f, 320.0f, 259.0f, 171.0f }, 10.0f);
        recess (g, { 510.0f, 340.0f, 96.0f, 31.0f }, 15.5f);
        knobBody (g, { 471.0f, 394.0f, 64.0f, 64.0f });
        knobBody (g, { 581.0f, 394.0f, 64.0f, 64.0f });
        caption (g, "THRESH", 503.0f, 463.0f);
        caption (g, "RATIO", 613.0f, 463.0f);

        // the delta switch beside SIDE CHAIN, and the slot the key level rises in beside THRESH
        recess (g, { 616.0f, 343.0f, 60.0f, 25.0f }, 12.5f);
        // A narrow, darker slot beside THRESH.
        recess (g, { 545.0f, 392.0f, 12.0f, 62.0f }, 4.0f, juce::Colour (0xFF08090Au), juce::Colour (0xFF0D0E10u));
        caption (g, "KEY", 551.0f, 463.0f);
    }

    void rightColumn (juce::Graphics& g)
    {
        raisedPanel (g, { 709.0f, 92.0f, 135.0f, 399.0f }, 10.0f);
        knobBody (g, { 744.0f, 122.0f, 64.0f, 64.0f });
        caption (g, "GAIN", 776.0f, 190.0f);
        recess (g, { 732.0f, 201.0f, 88.0f, 29.0f }, 14.5f);
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.fillRect (725.0f, 243.0f, 103.0f, 1.0f);
        g.setColour (juce::Colours::white.withAlpha (0.05f));
        g.fillRect (725.0f, 244.0f, 103.0f, 1.0f);
        knobBody (g, { 744.0f, 258.0f, 64.0f, 64.0f });
        caption (g, "OUTPUT", 776.0f, 327.0f);
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.fillRect (725.0f, 348.0f, 103.0f, 1.0f);
        g.setColour (juce::Colours::white.withAlpha (0.05f));
        g.fillRect (725.0f, 349.0f, 103.0f, 1.0f);
        knobBody (g, { 744.0f, 364.0f, 64.0f, 64.0f });
        recess (g, { 750.0f, 431.0f, 52.0f, 28.0f }, 14.0f);
    }

    void meterPanel (juce::Graphics& g)
    {
        raisedPanel (g, { 865.0f, 92.0f, 95.0f, 399.0f }, 10.0f);
        for (float x : { 890.0f, 920.0f })
            recess (g, { x, 121.0f, 14.0f, 340.0f }, 6.0f, juce::Colour (0xFF08090Au), juce::Colour (0xFF0D0E10u));

        // scale: the meters show -60..0 dBFS over the bar's 331 pixels
        g.setFont (getRegularFont (8.5f));
        for (int dB : { 0, -6, -12, -24, -36, -48 })
        {
            // For example, 0 dB lands at 129, -6 at about 162.1 and -48 at about 393.8; -60 would
            // land at 460, just inside the recess that ends at 461. The ticks are rounded to whole
            // units so they stay crisp at scale 1.
            const float y = 129.0f + 331.0f * (float) -dB / 60.0f;
            g.setColour (juce::Colours::white.withAlpha (0.16f));
            // The ticks sit left of, between and right of the two meter bars.
            g.fillRect (884.0f, std::round (y), 4.0f, 1.0f);
            g.fillRect (906.0f, std::round (y), 12.0f, 1.0f);
            g.fillRect (936.0f, std::round (y), 4.0f, 1.0f);
            g.setColour (dimText);
            g.drawText (juce::String (-dB), juce::Rectangle<float> (866.0f, y - 5.0f, 17.0f, 10.0f), juce::Justification::centredRight, false);
        }
        caption (g, "OUT", 897.0f, 476.0f);
        caption (g, "SC", 927.0f, 476.0f);
    }
} // namespace

namespace
{
    juce::Image renderAt (int imageWidth, int imageHeight)
    {
        juce::Image image (juce::Image::ARGB, imageWidth, imageHeight, true);
        // Scales design units to pixels on each axis separately; an image twice the design width
        // and height gives 2 on both.
        const auto toImage = juce::AffineTransform::scale ((float) imageWidth / width, (float) imageHeight / height);
        {
            // The background's Graphics ends before grain takes the pixels directly. The rest is
            // drawn afterwards, so the grain lies only under the panels and text.
            juce::Graphics g (image);
            g.addTransform (toImage);
            background (g);
        }
        grain (image);
        juce::Graphics g (image);
        g.addTransform (toImage);
        header (g);
        displayWell (g);
        lowerLeftPanel (g);
        lowerMiddlePanel (g);
        rightColumn (g);
        meterPanel (g);
        return image;
    }
} // namespace

juce::Image render (int imageWidth, int imageHeight)
{
    // Zero or negative sizes become one pixel, so the image and the cache key always stay valid.
    imageWidth = juce::jmax (1, imageWidth);
    imageHeight = juce::jmax (1, imageHeight);
    // drawn once per size and shared through the framework's image cache while in use
    const auto cacheKey = (juce::int64) 0x4B56334100000000 + ((juce::int64) imageWidth << 16) + imageHeight;
    // The cache keeps the image only while it is in use, so releasing unused images forces the
    // next call to draw it again.
    auto image = juce::ImageCache::getFromHashCode (cacheKey);
    if (! image.isValid())
    {
        image = renderAt (imageWidth, imageHeight);
        juce::ImageCache::addImageToCache (image, cacheKey);
    }
    // Because callers get a copy, drawing into it never alters the image the cache shares.
    return image.createCopy(); // the caller may draw into its copy
}
} // namespace kv3::artwork

#ifndef TESRA_ENGINEERROR_H
#define TESRA_ENGINEERROR_H

#include <QMetaType>
#include <QString>
#include <QStringList>

// Why the engine refused or stopped some work: a kind and its arguments, never a sentence. The
// window and tesra-render word it in the user's language (ErrorText in app/); the engine only
// says what happened and with which file, size or reason.
//
// Arguments are given as text, in the order listed beside each kind. A "reason" argument is the
// system's or the decoder's own explanation ("No space left on device"), passed on unchanged.
// New kinds go at the end, each with its arguments documented here and its wording in ErrorText.
struct EngineError {
    enum class Kind {
        None,                      // no error
        Cancelled,                 // the work was stopped by its CancelToken
        PictureMissing,            // path: the file does not exist
        PictureUnreadable,         // path, reason: the file exists but does not decode
        ReferenceMissing,          // path: the reference disappeared since it was chosen
        ReferenceUnreadable,       // path, reason: the reference no longer decodes
        ReferenceChanged,          // path, old width, old height, new width, new height
        RatioInvalid,              // ratio
        NoReference,               // width, height
        BorderNegative,            // border
        NoPasses,                  // passes asked
        BlocksTooSmall,            // block height, block width, pass (from 1)
        TilesTooSmall,             // tile width, tile height, pass (from 1)
        ReferenceSmallerThanBlock, // reference width, height, block width, height
        MosaicTooLarge,            // width, height: cannot be allocated
        MosaicOverJpegLimit,       // width, height, limit: a JPEG holds at most limit pixels a side
        EmptyLibrary,              // the tile library holds no usable picture
        OutputFolderMissing,       // path: does not exist and cannot be made (reason)
        OutputFolderNotFolder,     // path: exists but is not a folder
        OutputFolderNotWritable,   // path, reason
        MosaicWriteFailed,         // path, reason: the mosaic file could not be written
        PageWriteFailed,           // path, reason: the web page could not be written
        OutputExists,              // path: the mosaic exists and may not be replaced
        PictureIsFolder,           // path: a folder where a picture file was expected
        PictureNotRegular,         // path: a device, a FIFO or a socket, not a picture file
        PictureOverDecodeLimit,    // path, width, height, limit in MiB
        PrintSizeInvalid,          // print size ("60 x 0 cm"): a side is not a positive length
        PrintResolutionOutOfRange, // dpi, lowest, highest
        PrintTileUnderPixel,       // tile size in cm, dpi: the printed tile is less than a pixel
        PrintTileOverPrint,        // tile size in cm, print size ("80 x 60 cm"): one tile is larger than the print
        PrintOverLimit,            // print size ("60 x 90 cm"), dpi, width, height, limit: too many pixels a side
        PrintBeyondReference,      // print size, tiles needed across the fitted side, tiles the reference gives, reference width, height
        MosaicOverSideLimit,       // width, height, limit, format ("TIFF"): the format is not written beyond limit pixels a side
        ZoomExportFailed,          // folder, reason: the zoomable page's folder could not be written
        UsesTooFew,                // pictures, uses per picture, blocks: the limit cannot fill the blocks
        MorePicturesThanBlocks,    // pictures, blocks: not every picture can be used
    };

    Kind kind = Kind::None;
    QStringList args;

    EngineError() = default;
    EngineError(Kind kind, QStringList args = {}) : kind(kind), args(std::move(args)) {}

    bool isError() const { return kind != Kind::None; }
    QString arg(int i) const { return args.value(i); }

    // For logs and test failures only, never shown to users: the kind's name and its arguments.
    QString debugText() const;
    static const char *kindName(Kind kind);

    bool operator==(const EngineError &other) const { return kind == other.kind && args == other.args; }
    bool operator!=(const EngineError &other) const { return !(*this == other); }
};

Q_DECLARE_METATYPE(EngineError)
Q_DECLARE_METATYPE(EngineError::Kind)

#endif

/*
 * Turns an engine error into fixed, untranslated text: the kind gives a name spelled like its
 * enumerator, and debugText() appends the arguments to that name.
 */
#include "engineerror.h"

// The result points to a string literal, so it stays valid for the whole run and the caller must
// not free it.
const char *EngineError::kindName(Kind kind)
{
    // There is no default label, so a compiler that checks switches over enumerations can warn
    // when a new Kind has no case here.
    switch (kind) {
    case Kind::None: return "None";
    case Kind::Cancelled: return "Cancelled";
    case Kind::PictureMissing: return "PictureMissing";
    case Kind::PictureUnreadable: return "PictureUnreadable";
    case Kind::ReferenceMissing: return "ReferenceMissing";
    case Kind::ReferenceUnreadable: return "ReferenceUnreadable";
    case Kind::ReferenceChanged: return "ReferenceChanged";
    case Kind::RatioInvalid: return "RatioInvalid";
    case Kind::NoReference: return "NoReference";
    case Kind::BorderNegative: return "BorderNegative";
    case Kind::NoPasses: return "NoPasses";
    case Kind::BlocksTooSmall: return "BlocksTooSmall";
    case Kind::TilesTooSmall: return "TilesTooSmall";
    case Kind::ReferenceSmallerThanBlock: return "ReferenceSmallerThanBlock";
    case Kind::MosaicTooLarge: return "MosaicTooLarge";
    case Kind::MosaicOverJpegLimit: return "MosaicOverJpegLimit";
    case Kind::EmptyLibrary: return "EmptyLibrary";
    case Kind::OutputFolderMissing: return "OutputFolderMissing";
    case Kind::OutputFolderNotFolder: return "OutputFolderNotFolder";
    case Kind::OutputFolderNotWritable: return "OutputFolderNotWritable";
    case Kind::MosaicWriteFailed: return "MosaicWriteFailed";
    case Kind::PageWriteFailed: return "PageWriteFailed";
    case Kind::ZoomExportFailed: return "ZoomExportFailed";
    case Kind::OutputExists: return "OutputExists";
    case Kind::PictureIsFolder: return "PictureIsFolder";
    case Kind::PictureNotRegular: return "PictureNotRegular";
    case Kind::PictureOverDecodeLimit: return "PictureOverDecodeLimit";
    case Kind::PrintSizeInvalid: return "PrintSizeInvalid";
    case Kind::PrintResolutionOutOfRange: return "PrintResolutionOutOfRange";
    case Kind::PrintTileUnderPixel: return "PrintTileUnderPixel";
    case Kind::PrintTileOverPrint: return "PrintTileOverPrint";
    case Kind::PrintOverLimit: return "PrintOverLimit";
    case Kind::PrintBeyondReference: return "PrintBeyondReference";
    case Kind::MosaicOverSideLimit: return "MosaicOverSideLimit";
    case Kind::UsesTooFew: return "UsesTooFew";
    case Kind::MorePicturesThanBlocks: return "MorePicturesThanBlocks";
    }
    // Reached only when the value matches no case above, for instance an integer cast to Kind; the
    // function thus returns a string for every input.
    return "Unknown";
}

// Arguments keep their order in the list and are joined as they are, without quoting:
// MosaicTooLarge with "800" and "600" gives "MosaicTooLarge(800, 600)".
QString EngineError::debugText() const
{
    QString text = QString::fromLatin1(kindName(kind));
    // Without arguments the parentheses are left out too, so a cancelled render reads "Cancelled",
    // not "Cancelled()".
    if (!args.isEmpty())
        text += QLatin1Char('(') + args.join(QStringLiteral(", ")) + QLatin1Char(')');
    return text;
}

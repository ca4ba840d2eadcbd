// The fixed texts of the exceptions the library throws. Callers compare
// them, so each is written once, here, and never carries a value.
#pragma once

namespace Farrowin::Security::Cryptography::Messages {

// Load
inline constexpr char kFilenameEmpty[] = "Filename empty";
inline constexpr char kOpenFailed[] = "Failed to open key file.";
inline constexpr char kImportFailed[] = "Failed to import key.";
inline constexpr char kImportFromFileFailed[] = "Failed to import key from file.";
// Save and Generate ("Invalid key type" without its period belongs to these two)
inline constexpr char kInvalidKeyTypeSave[] = "Invalid key type";
inline constexpr char kKeysNotLoadedSave[] = "Keys not loaded or generated";
inline constexpr char kPasswordTooShort[] = "Password too short. It should be at least 4 bytes.";
// Pass phrases that Save would write under but Load could not read back with.
inline constexpr char kPasswordTooLong[] = "Password too long. It should be at most 1023 bytes.";
inline constexpr char kPasswordHasNul[] = "Password must not contain a NUL byte.";
inline constexpr char kCreateFileFailed[] = "Failed to create file on disk.";
inline constexpr char kWriteFailed[] = "Failed to write key.";
inline constexpr char kGenerateFailed[] = "Failed to generate new key.";
// Blobs, public-key texts and XML
inline constexpr char kInvalidKeyType[] = "Invalid key type.";
inline constexpr char kRsaNotLoaded[] = "RSA key not loaded or generated.";
inline constexpr char kDsaNotLoaded[] = "DSA key not loaded or generated.";
inline constexpr char kRsaPrivateNotValid[] = "RSA private key not valid.";
inline constexpr char kDsaPrivateNotValid[] = "DSA private key not valid.";
inline constexpr char kRsaPublicNotValid[] = "RSA public key not valid.";
inline constexpr char kDsaPublicNotValid[] = "DSA public key not valid.";
inline constexpr char kKeyDataTooShort[] = "Key data too short.";
inline constexpr char kKeysNotLoadedXml[] = "Keys not loaded or generated.";
inline constexpr char kOnlyPublicKey[] = "Only public key is available.";
inline constexpr char kXmlExportFailed[] = "Failed to export key to XML data.";
inline constexpr char kXmlImportFailed[] = "Failed to import key from XML data.";

}  // namespace Farrowin::Security::Cryptography::Messages

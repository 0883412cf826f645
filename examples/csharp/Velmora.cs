// Velmora from C# through P/Invoke: the library is velmora.dll on Windows,
// libvelmora.so.1 on Linux (name it "velmora" and .NET finds either).
using System;
using System.Runtime.InteropServices;

static class Velmora
{
    public enum XmlFormat { Jsonx = 1, JElement = 2, JElementWithValue = 3, Named = 4 }

    [DllImport("velmora", CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
    public static extern int ConvertJson2XML(string inputPath, string outputPath);

    [DllImport("velmora", CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
    public static extern int ConvertXML2Json(string inputPath, string outputPath);

    // 0 is VELMORA_OK; see velmora_status in velmora.h for the others.
    [DllImport("velmora", CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
    public static extern int velmora_json2xml_file_format(string inputPath, string outputPath, XmlFormat format);

    [DllImport("velmora", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
    private static extern int velmora_json_to_xml_format(byte[] input, UIntPtr size, out IntPtr output,
                                                         out UIntPtr outputSize, XmlFormat format);

    [DllImport("velmora", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
    private static extern void velmora_free(IntPtr output);

    // JSON text to XML text in memory; the library's buffer is copied and freed.
    public static string JsonToXml(string json, XmlFormat format = XmlFormat.Jsonx)
    {
        byte[] input = System.Text.Encoding.UTF8.GetBytes(json);
        int status = velmora_json_to_xml_format(input, (UIntPtr)input.Length, out IntPtr output, out UIntPtr size, format);
        if (status != 0) throw new InvalidOperationException("velmora status " + status);
        try
        {
            byte[] bytes = new byte[(int)size];
            Marshal.Copy(output, bytes, 0, bytes.Length);
            return System.Text.Encoding.UTF8.GetString(bytes);
        }
        finally
        {
            velmora_free(output);
        }
    }
}

// Velmora.ConvertJson2XML("order.json", "order.xml") == 1
// Console.Write(Velmora.JsonToXml("{\"k\":1}", Velmora.XmlFormat.Named));

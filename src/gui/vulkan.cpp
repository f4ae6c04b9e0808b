/*
 * Draws ImGui frames into an SDL window through Vulkan and, on request, reads a frame back as an
 * image. vulkan_create makes a VulkanDevice, whose start picks an adapter, opens the device and
 * brings up the swapchain and ImGui's backend; after that a frame is new_frame followed by render.
 * Images reach the screen through draw callbacks: create_texture uploads the pixels and hands out
 * an id, bind_images puts callbacks into the draw lists, and these bind the image's descriptor set
 * while the backend records. The callbacks find the command buffer in file-level variables that
 * are set just around the backend's draw call. Failures travel up as readable messages, and what
 * was already made is left for the destructor or the caller to free.
 */
#include "gui/vulkan.h"

#include <SDL.h>
#include <SDL_vulkan.h>
#include <imgui.h>
#include <imgui_impl_vulkan.h>
#include <vulkan/vulkan.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <unordered_map>

#include "gui/screenshot.h"

namespace vandrel::gui {

// ---------------------------------------------------------------------------
// Choices that need no device
// ---------------------------------------------------------------------------

PresentMode choose_present_mode(bool vsync, std::span<const PresentMode> available) {
    // `available` is not consulted here because Vulkan requires FIFO of every surface that can
    // present. Without vsync the first match in the loop wins: {Fifo, Immediate} gives Immediate,
    // {Immediate, Mailbox} gives Mailbox, and {Fifo} or an empty list falls through to Fifo.
    if (vsync) return PresentMode::Fifo;
    for (PresentMode want : {PresentMode::Mailbox, PresentMode::Immediate})
        if (std::find(available.begin(), available.end(), want) != available.end()) return want;
    return PresentMode::Fifo;
}

// The result is never below 2, the least ImGui's backend accepts. A third image is asked for only
// when the mode is Mailbox and more than one frame of latency is allowed: Mailbox with latency 2
// gives 3, Fifo with latency 3 gives 2. The driver may still make more images than this.
uint32_t swapchain_min_images(PresentMode mode, int frame_latency) {
    if (frame_latency <= 1) return 2;
    return mode == PresentMode::Mailbox ? 3 : 2;
}

// The lowest rank wins, and the strict comparison keeps the earlier adapter on a tie: {Cpu,
// IntegratedGpu, DiscreteGpu, DiscreteGpu} gives index 2. An unrecognised type ranks 3, still
// ahead of a software renderer. An empty list also gives 0, so the caller has to rule that out
// first, as start does.
size_t preferred_adapter(std::span<const AdapterReport> adapters) {
    auto rank = [](const std::string& type) {
        if (type == "DiscreteGpu") return 0;
        if (type == "IntegratedGpu") return 1;
        if (type == "VirtualGpu") return 2;
        if (type == "Cpu") return 4;
        return 3;
    };
    size_t best = 0;
    for (size_t i = 1; i < adapters.size(); ++i)
        if (rank(adapters[i].device_type) < rank(adapters[best].device_type)) best = i;
    return best;
}

namespace {

// Keeps the number so that a report can be looked up: "could not start Vulkan" with result -9
// reads "could not start Vulkan (Vulkan error -9)".
std::string vk_failure(const char* what, VkResult r) {
    return std::string(what) + " (Vulkan error " + std::to_string(static_cast<int>(r)) + ")";
}

// preferred_adapter compares these exact strings, so a spelling changed here must change there
// too, or the type drops to the rank of an unknown one.
std::string device_type_name(VkPhysicalDeviceType t) {
    switch (t) {
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return "Cpu";
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return "IntegratedGpu";
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return "DiscreteGpu";
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return "VirtualGpu";
    default: return "Other";
    }
}

// Unpacks Vulkan's packed version number, with the major part from bit 22, the minor part from bit
// 12 and the patch below: 0x402083 gives "1.2.131".
std::string version_text(uint32_t v) {
    return std::to_string(VK_API_VERSION_MAJOR(v)) + "." + std::to_string(VK_API_VERSION_MINOR(v)) + "." +
           std::to_string(VK_API_VERSION_PATCH(v));
}

// Used both for the adapter report and for capture_frame's message about a format it cannot read.
// The three-byte formats start also accepts have no name here, so VK_FORMAT_R8G8B8_UNORM shows as
// "Vulkan format 23".
std::string surface_format_name(VkFormat f) {
    switch (f) {
    case VK_FORMAT_B8G8R8A8_UNORM: return "Bgra8Unorm";
    case VK_FORMAT_R8G8B8A8_UNORM: return "Rgba8Unorm";
    case VK_FORMAT_B8G8R8A8_SRGB: return "Bgra8UnormSrgb";
    case VK_FORMAT_R8G8B8A8_SRGB: return "Rgba8UnormSrgb";
    default: return "Vulkan format " + std::to_string(static_cast<int>(f));
    }
}

// The instance version to ask for: what the loader offers, at most 1.2.
uint32_t instance_api_version() {
    uint32_t v = VK_API_VERSION_1_0;
    // This function came with Vulkan 1.1, so an older loader gives a null pointer; the call is
    // then skipped and `v` stays at 1.0.
    auto enumerate = reinterpret_cast<PFN_vkEnumerateInstanceVersion>(
        vkGetInstanceProcAddr(VK_NULL_HANDLE, "vkEnumerateInstanceVersion"));
    if (enumerate && enumerate(&v) != VK_SUCCESS) v = VK_API_VERSION_1_0;
    // Packed versions compare in the right order as plain integers, since the major part sits
    // above the minor one. A loader offering 1.3 gives 1.2, one offering 1.1 gives 1.1.
    return std::min(v, static_cast<uint32_t>(VK_API_VERSION_1_2));
}

// The caller owns the instance written to `out` and must not rely on its value after a failure.
// The two info structs live on the stack, which is enough because Vulkan reads them only during
// the call.
VkResult create_instance(const std::vector<const char*>& extensions, uint32_t api, VkInstance* out) {
    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "Vandrel";
    app.pEngineName = "Vandrel";
    app.apiVersion = api;
    VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &app;
    info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.empty() ? nullptr : extensions.data();
    return vkCreateInstance(&info, nullptr, out);
}

// Fills the driver fields twice where it can: first from the basic properties any device has, then
// with the driver's own name and text if Vulkan 1.2 is there on both sides.
AdapterReport describe_adapter(VkPhysicalDevice pd, uint32_t instance_api) {
    VkPhysicalDeviceProperties p{};
    vkGetPhysicalDeviceProperties(pd, &p);
    AdapterReport r;
    r.name = p.deviceName;
    r.api = "Vulkan";
    r.device_type = device_type_name(p.deviceType);
    r.driver = "Vulkan " + version_text(p.apiVersion);
    r.driver_info = version_text(p.driverVersion);
    // Both versions count. The instance must have been created for 1.2 for these calls to be
    // allowed, and the device must itself support 1.2 to fill in the chained driver struct.
    if (instance_api >= VK_API_VERSION_1_2 && p.apiVersion >= VK_API_VERSION_1_2) {
        VkPhysicalDeviceDriverProperties driver{};
        driver.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES;
        VkPhysicalDeviceProperties2 p2{};
        p2.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
        p2.pNext = &driver;
        vkGetPhysicalDeviceProperties2(pd, &p2);
        r.driver = driver.driverName;
        r.driver_info = driver.driverInfo;
    }
    return r;
}

// A failure and a machine without adapters both give an empty list, so callers handle just one
// case.
std::vector<VkPhysicalDevice> physical_devices(VkInstance instance) {
    uint32_t n = 0;
    if (vkEnumeratePhysicalDevices(instance, &n, nullptr) != VK_SUCCESS || n == 0) return {};
    std::vector<VkPhysicalDevice> list(n);
    // Only negative results are errors. VK_INCOMPLETE is positive and means the list grew between
    // the two calls; the adapters that did fit are still used.
    if (vkEnumeratePhysicalDevices(instance, &n, list.data()) < 0) return {};
    // The second call writes back how many entries it filled, which can be fewer than were
    // counted, so the unused null handles at the end are cut off.
    list.resize(n);
    return list;
}

// An adapter without this extension cannot present to a window, and start would fail to open it
// because it asks for the extension by name. A failed query counts as "no".
bool has_swapchain_extension(VkPhysicalDevice pd) {
    uint32_t n = 0;
    if (vkEnumerateDeviceExtensionProperties(pd, nullptr, &n, nullptr) != VK_SUCCESS) return false;
    std::vector<VkExtensionProperties> ext(n);
    if (vkEnumerateDeviceExtensionProperties(pd, nullptr, &n, ext.data()) < 0) return false;
    for (uint32_t i = 0; i < n; ++i)
        if (std::strcmp(ext[i].extensionName, VK_KHR_SWAPCHAIN_EXTENSION_NAME) == 0) return true;
    return false;
}

// A queue family that draws and presents to `surface`.
std::optional<uint32_t> drawing_queue_family(VkPhysicalDevice pd, VkSurfaceKHR surface) {
    uint32_t n = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(pd, &n, nullptr);
    std::vector<VkQueueFamilyProperties> families(n);
    vkGetPhysicalDeviceQueueFamilyProperties(pd, &n, families.data());
    for (uint32_t i = 0; i < n; ++i) {
        // Drawing and presenting must be possible in the same family, because start opens a single
        // queue and uses it for both. An adapter that offers them only in separate families is
        // passed over.
        if (!(families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) || families[i].queueCount == 0) continue;
        VkBool32 present = VK_FALSE;
        // A failed query is treated like a family that cannot present, and the search goes on. The
        // lowest suitable index wins.
        if (vkGetPhysicalDeviceSurfaceSupportKHR(pd, i, surface, &present) == VK_SUCCESS && present) return i;
    }
    return std::nullopt;
}

// The backend reports its own Vulkan failures through this; they are not
// recoverable mid-frame, so they are written to standard error once each.
void report_backend_result(VkResult r) {
    if (r == VK_SUCCESS) return;
    // Only the latest error is remembered, and a success in between does not clear it. The results
    // -4, -4, -3, -4 print three lines, which keeps a failure repeated on each frame from flooding
    // the output.
    static VkResult last = VK_SUCCESS;
    if (r == last) return;
    last = r;
    std::fprintf(stderr, "vandrel: Vulkan error %d while drawing\n", static_cast<int>(r));
}

// One uploaded image. A null handle means that part was not made, which lets free_texture clean up
// after a half-finished create_texture. The pool is kept because a descriptor set can only be
// freed into the pool it came from. The struct's address serves as the ImTextureID and as the
// callback's data, so it must not move while it is in use.
struct VulkanTexture {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
};

// What the bind callback needs while ImGui's backend records a frame.
VkCommandBuffer recording_commands = VK_NULL_HANDLE;
// Stored together with the command buffer before each recording, by render and by capture_frame.
// Only the command buffer is cleared afterwards, and that is what the callback tests.
VkPipelineLayout image_pipeline_layout = VK_NULL_HANDLE;

// Runs inside ImGui_ImplVulkan_RenderDrawData when it reaches a command that bind_images inserted.
// It binds at set 0, where the backend's pipeline looks for its texture, so the draws that follow
// sample this image until the next switch.
void bind_image_set(const ImDrawList*, const ImDrawCmd* cmd) {
    auto* tex = static_cast<const VulkanTexture*>(cmd->UserCallbackData);
    if (!tex || recording_commands == VK_NULL_HANDLE) return;
    vkCmdBindDescriptorSets(recording_commands, VK_PIPELINE_BIND_POINT_GRAPHICS, image_pipeline_layout, 0, 1,
                            &tex->set, 0, nullptr);
}

// The size of each pool in image_pools_. With no image freed in between, the 65th image is the one
// that makes allocate_set open a second pool.
constexpr uint32_t kSetsPerPool = 64;

// Owns the Vulkan objects behind one window. The handles start out null and are set back to null
// when their creation fails, so the destructor can run after start stopped at any step. Frames may
// be drawn only once start has succeeded, with new_frame before render.
class VulkanDevice final : public GpuDevice {
public:
    // Touches no Vulkan at all; work that can fail is in start, which is able to return a message.
    VulkanDevice(SDL_Window* window, const GpuOptions& options)
        : window_(window), vsync_(options.vsync), latency_(options.frame_latency) {}
    ~VulkanDevice() override;

    std::expected<void, std::string> start(const GpuOptions& options);

    void new_frame() override;
    void render(ImDrawData* data, const std::array<float, 4>& clear, RgbaImage* capture) override;
    AdapterReport adapter() const override { return report_; }
    // Measured in pixels, which on a high-density screen can be more than the window's size in SDL
    // units. The swapchain size is compared with this one.
    void drawable_size(int& w, int& h) const override { SDL_Vulkan_GetDrawableSize(window_, &w, &h); }

    std::expected<ImTextureID, std::string> create_texture(const RgbaImage& image) override;
    void destroy_texture(ImTextureID id) override;
    int max_texture_side() const override { return max_side_; }
    // Only leaves a mark for the next new_frame, as a frame may be under way now. Before the first
    // upload nothing has to be marked, because that upload takes the atlas as it is then.
    void reload_fonts() override {
        if (fonts_uploaded_) fonts_stale_ = true;
    }

private:
    std::expected<void, std::string> create_image_objects();
    std::expected<void, std::string> submit_once(const std::function<void(VkCommandBuffer)>& record);
    std::optional<uint32_t> memory_type(uint32_t bits, VkMemoryPropertyFlags wanted) const;
    // What making an image or a buffer failed at: the object, finding a
    // memory type for it, or its memory.
    struct MakeFailure {
        enum Step { Object, NoMemoryType, Memory } step;
        // Stays VK_SUCCESS for NoMemoryType, where no Vulkan call failed. Callers have to check
        // the step before they show this code.
        VkResult result = VK_SUCCESS;
    };
    // Memory for `req` of the first of `wanted` that has a memory type.
    std::expected<void, MakeFailure> allocate_memory(const VkMemoryRequirements& req,
                                                     std::initializer_list<VkMemoryPropertyFlags> wanted,
                                                     VkDeviceMemory& memory);
    // A 2D image with device-local memory where there is some, and its view.
    // What was made is left in the out-parameters, for the caller to free;
    // what failed is VK_NULL_HANDLE.
    std::expected<void, MakeFailure> make_image(VkFormat format, uint32_t w, uint32_t h, VkImageUsageFlags usage,
                                                VkImage& image, VkDeviceMemory& memory, VkImageView& view);
    // A buffer with memory of the first of `wanted` that has any, the same way.
    std::expected<void, MakeFailure> make_buffer(VkDeviceSize bytes, VkBufferUsageFlags usage,
                                                 std::initializer_list<VkMemoryPropertyFlags> wanted, VkBuffer& buffer,
                                                 VkDeviceMemory& memory);
    std::expected<VkDescriptorSet, std::string> allocate_set(VkDescriptorPool& pool_out);
    void free_texture(VulkanTexture& t);
    void bind_images(ImDrawData* data);
    void resize_swapchain(int w, int h);
    std::expected<RgbaImage, std::string> capture_frame(ImDrawData* data, const std::array<float, 4>& clear, int w,
                                                        int h);

    // Borrowed: the destructor does not destroy it, and it must outlive this object because
    // drawable_size asks it for its size on each render.
    SDL_Window* window_;
    bool vsync_;
    int latency_;
    uint32_t api_ = VK_API_VERSION_1_0;
    VkInstance instance_ = VK_NULL_HANDLE;
    VkPhysicalDevice physical_ = VK_NULL_HANDLE;
    VkDevice device_ = VK_NULL_HANDLE;
    // Used for the device's queue, the window's frames and the upload command pool alike, so no
    // image ever changes owner between queue families.
    uint32_t family_ = 0;
    VkQueue queue_ = VK_NULL_HANDLE;
    // Kept apart from image_pools_ so that new_frame can reset it as a whole when the backend
    // restarts, without losing the sets of uploaded images.
    VkDescriptorPool backend_pool_ = VK_NULL_HANDLE;
    // The helper's record of the surface, swapchain, render pass and per-image frames. Once there
    // is a device, the helper destroys these, the surface included.
    ImGui_ImplVulkanH_Window wd_;
    uint32_t min_images_ = 2;
    int swap_w_ = 0, swap_h_ = 0;  // the size the swapchain was made for
    // Set when Vulkan reports that the swapchain no longer fits the surface. The next render that
    // has a drawable area acts on it and resize_swapchain clears it.
    bool rebuild_ = false;
    // True between a successful ImGui_ImplVulkan_Init and the matching shutdown. While it is
    // false, render draws nothing.
    bool backend_started_ = false;
    bool fonts_uploaded_ = false;
    bool fonts_stale_ = false;
    // Kept so that new_frame can start the backend again with the same settings when the fonts
    // change.
    ImGui_ImplVulkan_InitInfo init_{};
    AdapterReport report_;
    // Replaced by start with what the chosen adapter allows, capped at kMaxImageSide.
    int max_side_ = 4096;
    VkPhysicalDeviceMemoryProperties memory_{};

    // Built into set_layout_ as an immutable sampler, so it has to live at least as long as that
    // layout.
    VkSampler sampler_ = VK_NULL_HANDLE;
    VkDescriptorSetLayout set_layout_ = VK_NULL_HANDLE;
    VkPipelineLayout pipeline_layout_ = VK_NULL_HANDLE;
    VkCommandPool upload_pool_ = VK_NULL_HANDLE;
    // Grows when the existing pools are full and never shrinks; space freed inside a pool is used
    // again by allocate_set.
    std::vector<VkDescriptorPool> image_pools_;
    // Keyed by the address of the VulkanTexture itself. The unique_ptr keeps that address fixed
    // when the map rehashes.
    std::unordered_map<ImTextureID, std::unique_ptr<VulkanTexture>> textures_;
};

// Must run once, before any other call that uses the device. The order follows from what each step
// needs: an instance before the surface, the surface before an adapter can be judged, the device
// before the swapchain, and the swapchain's render pass before the backend. On failure it returns
// at once and leaves what exists to the destructor.
std::expected<void, std::string> VulkanDevice::start(const GpuOptions& options) {
    unsigned n = 0;
    if (!SDL_Vulkan_GetInstanceExtensions(window_, &n, nullptr))
        return std::unexpected(std::string("Vulkan cannot draw to this window: ") + SDL_GetError());
    std::vector<const char*> extensions(n);
    if (!SDL_Vulkan_GetInstanceExtensions(window_, &n, extensions.data()))
        return std::unexpected(std::string("Vulkan cannot draw to this window: ") + SDL_GetError());
    api_ = instance_api_version();
    if (VkResult r = create_instance(extensions, api_, &instance_); r != VK_SUCCESS) {
        // Vulkan does not define the handle after a failed call, and the destructor would destroy
        // whatever is not null.
        instance_ = VK_NULL_HANDLE;
        return std::unexpected(vk_failure("could not start Vulkan", r));
    }
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    if (!SDL_Vulkan_CreateSurface(window_, instance_, &surface))
        return std::unexpected(std::string("Vulkan cannot draw to this window: ") + SDL_GetError());
    // Stored straight away, so that the destructor frees the surface even if no adapter is found
    // below.
    wd_.Surface = surface;

    // The adapters that can draw into this window, in the driver's order.
    struct Candidate {
        VkPhysicalDevice pd;
        uint32_t family;
    };
    // The two lists run in step: entry i of both describes the same adapter, which is why a
    // chooser that sees only the reports can answer with an index. Adapters that cannot draw to
    // this window are in neither.
    std::vector<Candidate> candidates;
    std::vector<AdapterReport> reports;
    for (VkPhysicalDevice pd : physical_devices(instance_)) {
        if (!has_swapchain_extension(pd)) continue;
        auto family = drawing_queue_family(pd, surface);
        if (!family) continue;
        candidates.push_back({pd, *family});
        reports.push_back(describe_adapter(pd, api_));
    }
    if (candidates.empty()) return std::unexpected(std::string("no graphics adapter found"));
    const std::optional<size_t> pick = options.choose_adapter ? options.choose_adapter(reports)
                                                              : std::optional<size_t>(preferred_adapter(reports));
    // A chooser may decline by returning nothing, and its index comes from outside this class, so
    // it is checked before it is used on both lists.
    if (!pick || *pick >= candidates.size()) return std::unexpected(std::string("no graphics adapter found"));
    physical_ = candidates[*pick].pd;
    family_ = candidates[*pick].family;
    report_ = reports[*pick];

    VkPhysicalDeviceProperties props{};
    vkGetPhysicalDeviceProperties(physical_, &props);
    // An adapter that allows 32768 is still held to kMaxImageSide if that is smaller, while one
    // that allows less keeps its own limit.
    max_side_ = static_cast<int>(std::min<uint32_t>(props.limits.maxImageDimension2D, kMaxImageSide));
    // Fetched once, as memory_type searches this table for each image and buffer made later.
    vkGetPhysicalDeviceMemoryProperties(physical_, &memory_);

    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queue{};
    queue.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queue.queueFamilyIndex = family_;
    queue.queueCount = 1;
    queue.pQueuePriorities = &priority;
    const char* device_extensions[] = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
    VkDeviceCreateInfo dinfo{};
    dinfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    dinfo.queueCreateInfoCount = 1;
    dinfo.pQueueCreateInfos = &queue;
    dinfo.enabledExtensionCount = 1;
    dinfo.ppEnabledExtensionNames = device_extensions;
    if (VkResult r = vkCreateDevice(physical_, &dinfo, nullptr, &device_); r != VK_SUCCESS) {
        device_ = VK_NULL_HANDLE;
        return std::unexpected(vk_failure("could not open the Vulkan device", r));
    }
    vkGetDeviceQueue(device_, family_, 0, &queue_);

    // Unsigned formats: ImGui's colours are meant to reach the screen as they are.
    const VkFormat formats[] = {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_B8G8R8_UNORM,
                                VK_FORMAT_R8G8B8_UNORM};
    // Takes the first of the four that the surface offers in this colour space. If it offers none,
    // the helper settles for the first format the surface lists, and capture_frame then refuses it
    // unless it is one it knows.
    wd_.SurfaceFormat = ImGui_ImplVulkanH_SelectSurfaceFormat(physical_, surface, formats, 4,
                                                              VK_COLORSPACE_SRGB_NONLINEAR_KHR);
    report_.surface = surface_format_name(wd_.SurfaceFormat.format);

    uint32_t mode_count = 0;
    vkGetPhysicalDeviceSurfacePresentModesKHR(physical_, surface, &mode_count, nullptr);
    std::vector<VkPresentModeKHR> vk_modes(mode_count);
    vkGetPhysicalDeviceSurfacePresentModesKHR(physical_, surface, &mode_count, vk_modes.data());
    std::vector<PresentMode> modes;
    // The casts here and below rely on PresentMode having the same numbers as Vulkan's own modes.
    // FIFO_RELAXED is the highest of the basic ones; modes added by extensions have far larger
    // values and are left out.
    for (VkPresentModeKHR m : vk_modes)
        if (m <= VK_PRESENT_MODE_FIFO_RELAXED_KHR) modes.push_back(static_cast<PresentMode>(m));
    const PresentMode mode = choose_present_mode(vsync_, modes);
    wd_.PresentMode = static_cast<VkPresentModeKHR>(mode);
    min_images_ = swapchain_min_images(mode, latency_);

    // Small on purpose: it serves the backend's own sets, while uploaded images take theirs from
    // image_pools_.
    VkDescriptorPoolSize pool_size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 4};
    VkDescriptorPoolCreateInfo pool{};
    pool.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    pool.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    pool.maxSets = 4;
    pool.poolSizeCount = 1;
    pool.pPoolSizes = &pool_size;
    if (VkResult r = vkCreateDescriptorPool(device_, &pool, nullptr, &backend_pool_); r != VK_SUCCESS) {
        backend_pool_ = VK_NULL_HANDLE;
        return std::unexpected(vk_failure("could not prepare Vulkan drawing", r));
    }

    // A window that starts minimised can report 0 by 0, a size Vulkan does not allow for a
    // swapchain, so the helper is given at least 1 by 1. The true size is what is remembered:
    // after 0 by 0, a first render at 800 by 600 sees a difference and rebuilds.
    int w = 0, h = 0;
    drawable_size(w, h);
    // Makes the window's render pass clear its image on load, which the clear colour passed in
    // render depends on.
    wd_.ClearEnable = true;
    ImGui_ImplVulkanH_CreateOrResizeWindow(instance_, physical_, device_, &wd_, family_, nullptr, std::max(w, 1),
                                           std::max(h, 1), min_images_);
    swap_w_ = w;
    swap_h_ = h;
    // The helper returns nothing, so success is read from what it left in the window record.
    if (wd_.Swapchain == VK_NULL_HANDLE || wd_.ImageCount == 0)
        return std::unexpected(std::string("could not make the Vulkan swapchain"));

    ImGui_ImplVulkan_InitInfo init{};
    init.Instance = instance_;
    init.PhysicalDevice = physical_;
    init.Device = device_;
    init.QueueFamily = family_;
    init.Queue = queue_;
    init.DescriptorPool = backend_pool_;
    init.Subpass = 0;
    init.MinImageCount = min_images_;
    // The backend keeps one set of vertex buffers per image and insists on at least the minimum
    // count, while the driver may have made more images than asked for.
    init.ImageCount = std::max(wd_.ImageCount, min_images_);
    init.MSAASamples = VK_SAMPLE_COUNT_1_BIT;
    init.CheckVkResultFn = report_backend_result;
    init_ = init;
    if (!ImGui_ImplVulkan_Init(&init, wd_.RenderPass)) return std::unexpected(std::string("the Vulkan renderer could not start"));
    // From here on the destructor has to shut the backend down, even if the image objects below
    // cannot be made.
    backend_started_ = true;
    return create_image_objects();
}

// The image sets use a layout defined exactly like the backend's (one
// combined image sampler, an immutable sampler made with the backend's
// parameters, a 16-byte vertex push constant), so they can be bound while
// its pipeline is.
std::expected<void, std::string> VulkanDevice::create_image_objects() {
    VkSamplerCreateInfo s{};
    s.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    s.magFilter = VK_FILTER_LINEAR;
    s.minFilter = VK_FILTER_LINEAR;
    s.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    s.addressModeU = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    s.addressModeV = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    s.addressModeW = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    s.minLod = -1000;
    s.maxLod = 1000;
    s.maxAnisotropy = 1.0f;
    if (VkResult r = vkCreateSampler(device_, &s, nullptr, &sampler_); r != VK_SUCCESS) {
        sampler_ = VK_NULL_HANDLE;
        return std::unexpected(vk_failure("could not prepare Vulkan images", r));
    }
    VkDescriptorSetLayoutBinding binding{};
    binding.binding = 0;
    binding.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    binding.descriptorCount = 1;
    binding.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
    // Only the address is stored, and it is read when the layout is created. With an immutable
    // sampler the layout carries the sampler itself, and it must be the same kind as the backend's
    // for the two layouts to match.
    binding.pImmutableSamplers = &sampler_;
    VkDescriptorSetLayoutCreateInfo li{};
    li.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    li.bindingCount = 1;
    li.pBindings = &binding;
    if (VkResult r = vkCreateDescriptorSetLayout(device_, &li, nullptr, &set_layout_); r != VK_SUCCESS) {
        set_layout_ = VK_NULL_HANDLE;
        return std::unexpected(vk_failure("could not prepare Vulkan images", r));
    }
    VkPushConstantRange push{};
    push.stageFlags = VK_SHADER_STAGE_VERTEX_BIT;
    push.offset = 0;
    // 16 bytes, which the backend fills with a two-float scale and a two-float translation. A
    // different range would make the layouts incompatible, and a set bound through this one could
    // not be used by the backend's pipeline.
    push.size = sizeof(float) * 4;
    VkPipelineLayoutCreateInfo pl{};
    pl.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    pl.setLayoutCount = 1;
    pl.pSetLayouts = &set_layout_;
    pl.pushConstantRangeCount = 1;
    pl.pPushConstantRanges = &push;
    if (VkResult r = vkCreatePipelineLayout(device_, &pl, nullptr, &pipeline_layout_); r != VK_SUCCESS) {
        pipeline_layout_ = VK_NULL_HANDLE;
        return std::unexpected(vk_failure("could not prepare Vulkan images", r));
    }
    VkCommandPoolCreateInfo cp{};
    cp.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    // Tells the driver that the buffers from this pool are short-lived: submit_once frees each one
    // before it returns.
    cp.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    cp.queueFamilyIndex = family_;
    if (VkResult r = vkCreateCommandPool(device_, &cp, nullptr, &upload_pool_); r != VK_SUCCESS) {
        upload_pool_ = VK_NULL_HANDLE;
        return std::unexpected(vk_failure("could not prepare Vulkan images", r));
    }
    return {};
}

// Undoes start from any point it reached. First the GPU must be idle, then objects go before the
// things they were made from, with the device and the instance last.
VulkanDevice::~VulkanDevice() {
    if (device_ != VK_NULL_HANDLE) vkDeviceWaitIdle(device_);
    // Before the pools are destroyed below, because free_texture hands each set back to its pool.
    for (auto& [id, t] : textures_) free_texture(*t);
    textures_.clear();
    if (backend_started_) ImGui_ImplVulkan_Shutdown();
    if (device_ != VK_NULL_HANDLE) {
        // The helper destroys the surface along with the swapchain, so the surface is freed
        // separately only in the branch where no device was opened.
        if (wd_.Swapchain != VK_NULL_HANDLE || wd_.Surface != VK_NULL_HANDLE)
            ImGui_ImplVulkanH_DestroyWindow(instance_, device_, &wd_, nullptr);
        for (VkDescriptorPool p : image_pools_) vkDestroyDescriptorPool(device_, p, nullptr);
        if (upload_pool_) vkDestroyCommandPool(device_, upload_pool_, nullptr);
        if (pipeline_layout_) vkDestroyPipelineLayout(device_, pipeline_layout_, nullptr);
        if (set_layout_) vkDestroyDescriptorSetLayout(device_, set_layout_, nullptr);
        if (sampler_) vkDestroySampler(device_, sampler_, nullptr);
        if (backend_pool_) vkDestroyDescriptorPool(device_, backend_pool_, nullptr);
        vkDestroyDevice(device_, nullptr);
    } else if (wd_.Surface != VK_NULL_HANDLE && instance_ != VK_NULL_HANDLE) {
        vkDestroySurfaceKHR(instance_, wd_.Surface, nullptr);
    }
    if (instance_ != VK_NULL_HANDLE) vkDestroyInstance(instance_, nullptr);
}

// Records commands through `record`, submits them and blocks until the queue is empty. On success
// the GPU has finished with everything the commands used, so callers may free staging buffers or
// read results right away. It is too slow for normal drawing and serves uploads and captures.
// `record` is not called if the buffer cannot be allocated or begun.
std::expected<void, std::string> VulkanDevice::submit_once(const std::function<void(VkCommandBuffer)>& record) {
    VkCommandBufferAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    ai.commandPool = upload_pool_;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    if (VkResult r = vkAllocateCommandBuffers(device_, &ai, &cmd); r != VK_SUCCESS)
        return std::unexpected(vk_failure("could not upload to the Vulkan device", r));
    VkCommandBufferBeginInfo bi{};
    bi.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    VkResult r = vkBeginCommandBuffer(cmd, &bi);
    if (r == VK_SUCCESS) {
        record(cmd);
        r = vkEndCommandBuffer(cmd);
    }
    // `r` carries the first failure past the remaining steps, so the command buffer is freed below
    // on the failing paths too.
    if (r == VK_SUCCESS) {
        VkSubmitInfo si{};
        si.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        si.commandBufferCount = 1;
        si.pCommandBuffers = &cmd;
        // No fence is needed, because the wait on the whole queue follows at once.
        r = vkQueueSubmit(queue_, 1, &si, VK_NULL_HANDLE);
        if (r == VK_SUCCESS) r = vkQueueWaitIdle(queue_);
    }
    vkFreeCommandBuffers(device_, upload_pool_, 1, &cmd);
    if (r != VK_SUCCESS) return std::unexpected(vk_failure("could not upload to the Vulkan device", r));
    return {};
}

// Bit i of `bits` says whether memory type i is allowed. The first allowed type that has all the
// wanted flags is returned: with bits 0b0110, type 0 is skipped even if its flags fit, and type 1
// is tried before type 2. Wanting 0 accepts the first allowed type.
std::optional<uint32_t> VulkanDevice::memory_type(uint32_t bits, VkMemoryPropertyFlags wanted) const {
    for (uint32_t i = 0; i < memory_.memoryTypeCount; ++i)
        if ((bits & (1u << i)) && (memory_.memoryTypes[i].propertyFlags & wanted) == wanted) return i;
    return std::nullopt;
}

// The list is in order of preference, and it chooses only the type: once one is found, the later
// wishes are not looked at, even if the allocation itself then fails. The caller owns the memory,
// which is null after a failure.
std::expected<void, VulkanDevice::MakeFailure> VulkanDevice::allocate_memory(
    const VkMemoryRequirements& req, std::initializer_list<VkMemoryPropertyFlags> wanted, VkDeviceMemory& memory) {
    std::optional<uint32_t> type;
    for (VkMemoryPropertyFlags flags : wanted)
        if (!type) type = memory_type(req.memoryTypeBits, flags);
    if (!type) return std::unexpected(MakeFailure{MakeFailure::NoMemoryType});
    VkMemoryAllocateInfo mi{};
    mi.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    mi.allocationSize = req.size;
    mi.memoryTypeIndex = *type;
    if (VkResult r = vkAllocateMemory(device_, &mi, nullptr, &memory); r != VK_SUCCESS) {
        memory = VK_NULL_HANDLE;
        return std::unexpected(MakeFailure{MakeFailure::Memory, r});
    }
    return {};
}

// The order is fixed by Vulkan: the image tells what memory it needs, the memory must be bound
// before a view is made, and the view comes last. After a failure the caller frees whichever
// handles are not null.
std::expected<void, VulkanDevice::MakeFailure> VulkanDevice::make_image(VkFormat format, uint32_t w, uint32_t h,
                                                                       VkImageUsageFlags usage, VkImage& image,
                                                                       VkDeviceMemory& memory, VkImageView& view) {
    using F = MakeFailure;
    VkImageCreateInfo ii{};
    ii.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    ii.imageType = VK_IMAGE_TYPE_2D;
    ii.format = format;
    ii.extent = {w, h, 1};
    ii.mipLevels = 1;
    ii.arrayLayers = 1;
    ii.samples = VK_SAMPLE_COUNT_1_BIT;
    // The driver arranges the pixels as it likes, so the CPU cannot write or read them directly.
    // This is why both uploads and captures go through a buffer.
    ii.tiling = VK_IMAGE_TILING_OPTIMAL;
    ii.usage = usage;
    ii.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    ii.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (VkResult r = vkCreateImage(device_, &ii, nullptr, &image); r != VK_SUCCESS) {
        image = VK_NULL_HANDLE;
        return std::unexpected(F{F::Object, r});
    }
    VkMemoryRequirements req{};
    vkGetImageMemoryRequirements(device_, image, &req);
    // The 0 accepts any type the image allows, for adapters that have no device-local type for it.
    if (auto allocated = allocate_memory(req, {VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0}, memory); !allocated)
        return allocated;
    // Reported as a memory failure, though image and memory both exist by now and are left for the
    // caller to free.
    if (VkResult r = vkBindImageMemory(device_, image, memory, 0); r != VK_SUCCESS)
        return std::unexpected(F{F::Memory, r});

    VkImageViewCreateInfo vi{};
    vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    vi.image = image;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = format;
    vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    if (VkResult r = vkCreateImageView(device_, &vi, nullptr, &view); r != VK_SUCCESS) {
        view = VK_NULL_HANDLE;
        return std::unexpected(F{F::Object, r});
    }
    return {};
}

// The same steps as make_image without a view. `wanted` is the caller's choice because the uses
// differ: an upload needs memory the CPU can write, a capture prefers memory that is quick to
// read.
std::expected<void, VulkanDevice::MakeFailure> VulkanDevice::make_buffer(
    VkDeviceSize bytes, VkBufferUsageFlags usage, std::initializer_list<VkMemoryPropertyFlags> wanted, VkBuffer& buffer,
    VkDeviceMemory& memory) {
    using F = MakeFailure;
    VkBufferCreateInfo bi{};
    bi.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    bi.size = bytes;
    bi.usage = usage;
    bi.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (VkResult r = vkCreateBuffer(device_, &bi, nullptr, &buffer); r != VK_SUCCESS) {
        buffer = VK_NULL_HANDLE;
        return std::unexpected(F{F::Object, r});
    }
    VkMemoryRequirements req{};
    vkGetBufferMemoryRequirements(device_, buffer, &req);
    if (auto allocated = allocate_memory(req, wanted, memory); !allocated) return allocated;
    if (VkResult r = vkBindBufferMemory(device_, buffer, memory, 0); r != VK_SUCCESS)
        return std::unexpected(F{F::Memory, r});
    return {};
}

// Looks for room in the existing pools first, which also finds places that free_texture gave back,
// and opens a new pool only when each of them refuses. `pool_out` is written on success alone, so
// after a failure the texture's pool stays null and free_texture will not try to free a set.
std::expected<VkDescriptorSet, std::string> VulkanDevice::allocate_set(VkDescriptorPool& pool_out) {
    VkDescriptorSetAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    ai.descriptorSetCount = 1;
    ai.pSetLayouts = &set_layout_;
    VkDescriptorSet set = VK_NULL_HANDLE;
    for (VkDescriptorPool p : image_pools_) {
        ai.descriptorPool = p;
        if (vkAllocateDescriptorSets(device_, &ai, &set) == VK_SUCCESS) {
            pool_out = p;
            return set;
        }
    }
    VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kSetsPerPool};
    VkDescriptorPoolCreateInfo pi{};
    pi.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    pi.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    pi.maxSets = kSetsPerPool;
    pi.poolSizeCount = 1;
    pi.pPoolSizes = &size;
    VkDescriptorPool p = VK_NULL_HANDLE;
    if (VkResult r = vkCreateDescriptorPool(device_, &pi, nullptr, &p); r != VK_SUCCESS)
        return std::unexpected(vk_failure("no room for another Vulkan image", r));
    // Listed before the allocation is tried, so the destructor frees the pool even if that fails.
    image_pools_.push_back(p);
    ai.descriptorPool = p;
    if (VkResult r = vkAllocateDescriptorSets(device_, &ai, &set); r != VK_SUCCESS)
        return std::unexpected(vk_failure("no room for another Vulkan image", r));
    pool_out = p;
    return set;
}

// The GPU must have finished with the texture; the callers see to that. The set refers to the
// view, the view to the image and the image to the memory, so they go in that order. Null parts
// are skipped.
void VulkanDevice::free_texture(VulkanTexture& t) {
    if (t.set && t.pool) vkFreeDescriptorSets(device_, t.pool, 1, &t.set);
    if (t.view) vkDestroyImageView(device_, t.view, nullptr);
    if (t.image) vkDestroyImage(device_, t.image, nullptr);
    if (t.memory) vkFreeMemory(device_, t.memory, nullptr);
    // Cleared so that freeing the same texture twice does nothing the second time.
    t = VulkanTexture{};
}

// Makes the image and its descriptor set, then copies the pixels in and waits for the copy. The
// texture enters textures_ only at the very end, so each failure before that frees it here and no
// id gets out. The sides must be within max_texture_side, which is not tested here.
std::expected<ImTextureID, std::string> VulkanDevice::create_texture(const RgbaImage& img) {
    // Widened before multiplying: 40000 by 30000 at four bytes each is 4,800,000,000, more than 32
    // bits hold. A negative side gives a meaningless product, but the tests on width and height
    // below catch it first.
    const VkDeviceSize bytes = static_cast<VkDeviceSize>(img.width) * static_cast<VkDeviceSize>(img.height) * 4;
    if (img.width <= 0 || img.height <= 0 || img.pixels.size() < bytes)
        return std::unexpected(std::string("the image has no pixels"));
    auto t = std::make_unique<VulkanTexture>();
    auto fail = [&](const char* what, VkResult r) {
        free_texture(*t);
        return std::unexpected(vk_failure(what, r));
    };

    const VkExtent3D extent{static_cast<uint32_t>(img.width), static_cast<uint32_t>(img.height), 1};
    if (auto made = make_image(VK_FORMAT_R8G8B8A8_UNORM, extent.width, extent.height,
                               VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, t->image, t->memory, t->view);
        !made) {
        // When no memory type fits there is no Vulkan result to show, so an out-of-memory code
        // stands in for it.
        switch (made.error().step) {
        case MakeFailure::Object: return fail("the Vulkan device refused the image", made.error().result);
        case MakeFailure::NoMemoryType: return fail("no Vulkan memory for the image", VK_ERROR_OUT_OF_DEVICE_MEMORY);
        case MakeFailure::Memory: return fail("no Vulkan memory for the image", made.error().result);
        }
    }

    auto set = allocate_set(t->pool);
    if (!set) {
        free_texture(*t);
        return std::unexpected(set.error());
    }
    t->set = *set;
    // The layout named here is the one the image will be in when it is drawn; the upload below
    // puts it there. The sampler field is ignored by Vulkan, as the set layout has its own
    // immutable sampler.
    VkDescriptorImageInfo di{};
    di.sampler = sampler_;
    di.imageView = t->view;
    di.imageLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    VkWriteDescriptorSet w{};
    w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    w.dstSet = t->set;
    w.descriptorCount = 1;
    w.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    w.pImageInfo = &di;
    vkUpdateDescriptorSets(device_, 1, &w, 0, nullptr);

    // The pixels go through a host-visible buffer.
    VkBuffer staging = VK_NULL_HANDLE;
    VkDeviceMemory staging_memory = VK_NULL_HANDLE;
    auto drop_staging = [&] {
        if (staging) vkDestroyBuffer(device_, staging, nullptr);
        if (staging_memory) vkFreeMemory(device_, staging_memory, nullptr);
    };
    // Collects the result of both making and mapping the buffer, so that a single check below
    // cleans up for either.
    VkResult r = VK_SUCCESS;
    // Coherent memory, so what memcpy writes reaches the GPU without an explicit flush.
    if (auto made = make_buffer(bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                                {VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT}, staging,
                                staging_memory);
        !made)
        r = made.error().step == MakeFailure::NoMemoryType ? VK_ERROR_OUT_OF_HOST_MEMORY : made.error().result;
    void* mapped = nullptr;
    if (r == VK_SUCCESS) r = vkMapMemory(device_, staging_memory, 0, bytes, 0, &mapped);
    if (r != VK_SUCCESS) {
        drop_staging();
        return fail("no Vulkan memory for the image", r);
    }
    // Copies what the size calls for, not what the vector holds; extra bytes at its end are
    // ignored.
    std::memcpy(mapped, img.pixels.data(), static_cast<size_t>(bytes));
    vkUnmapMemory(device_, staging_memory);

    // Three steps in one command buffer: make the image ready to be written, copy, then make it
    // ready for the fragment shader. Each barrier also keeps the neighbouring steps in order.
    auto uploaded = submit_once([&](VkCommandBuffer cmd) {
        VkImageMemoryBarrier to_copy{};
        to_copy.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        to_copy.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        // UNDEFINED lets the driver discard the old contents, which is fine because the copy
        // covers the whole image.
        to_copy.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        to_copy.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        to_copy.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        to_copy.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        to_copy.image = t->image;
        to_copy.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr,
                             0, nullptr, 1, &to_copy);
        // The row length and height left at zero tell Vulkan that the rows are tightly packed,
        // width times four bytes each, as they were copied into the buffer.
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = extent;
        vkCmdCopyBufferToImage(cmd, staging, t->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        // Starts as a copy of the first barrier to keep the same image and range; the access masks
        // and layouts are then all replaced.
        VkImageMemoryBarrier to_read = to_copy;
        to_read.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        to_read.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
        to_read.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        to_read.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0,
                             nullptr, 0, nullptr, 1, &to_read);
    });
    // Safe in this position because submit_once has already waited for the copy.
    drop_staging();
    if (!uploaded) {
        free_texture(*t);
        return std::unexpected(uploaded.error());
    }
    // Taken before the move. Moving the unique_ptr leaves the object where it is, so the address
    // remains valid as the id.
    const auto id = static_cast<ImTextureID>(t.get());
    textures_.emplace(id, std::move(t));
    return id;
}

// An unknown id, or one already destroyed, is ignored. Draw commands that still carry the id
// afterwards are dropped by bind_images.
void VulkanDevice::destroy_texture(ImTextureID id) {
    auto it = textures_.find(id);
    if (it == textures_.end()) return;
    // Frames in flight may still sample it.
    vkDeviceWaitIdle(device_);
    free_texture(*it->second);
    textures_.erase(it);
}

// Comes before ImGui builds the frame. It restarts the backend if the fonts were replaced, and
// uploads the font atlas on the first frame and after each restart.
void VulkanDevice::new_frame() {
    if (fonts_stale_) {
        // The 1.86 backend cannot replace its font texture: it is started
        // again, and its descriptor set goes back to the pool.
        fonts_stale_ = false;
        // Frames in flight may still use the pipeline and font image that the shutdown destroys.
        vkDeviceWaitIdle(device_);
        ImGui_ImplVulkan_Shutdown();
        backend_started_ = false;
        // Empties the whole pool, which is possible because no image set is ever taken from it.
        vkResetDescriptorPool(device_, backend_pool_, 0);
        ImGui_ImplVulkan_InitInfo init = init_;
        if (!ImGui_ImplVulkan_Init(&init, wd_.RenderPass)) {
            std::fprintf(stderr, "vandrel: the Vulkan renderer could not take the new fonts\n");
            return;
        }
        backend_started_ = true;
        ImGui_ImplVulkan_SetMinImageCount(min_images_);
        // Makes the code below upload the new atlas in this same call.
        fonts_uploaded_ = false;
    }
    if (!backend_started_) return;
    ImGui_ImplVulkan_NewFrame();
    if (fonts_uploaded_) return;
    // Set before the upload is tried, so a failure is reported once and not repeated on each
    // frame.
    fonts_uploaded_ = true;
    auto r = submit_once([](VkCommandBuffer cmd) { ImGui_ImplVulkan_CreateFontsTexture(cmd); });
    if (!r) std::fprintf(stderr, "vandrel: %s\n", r.error().c_str());
    // The upload buffer is no longer in use, since submit_once waits for the queue.
    ImGui_ImplVulkan_DestroyFontUploadObjects();
}

// Puts a bind of the image's descriptor set in front of every run of draw
// commands that samples an image, and a render-state reset (which binds the
// font atlas again) after it. Commands naming a texture that no longer exists
// are dropped.
void VulkanDevice::bind_images(ImDrawData* data) {
    // The id that marks commands drawn with the font atlas. For example, the commands font, A, A,
    // B, font become font, bind A, A, A, bind B, B, reset, font.
    const ImTextureID font = ImGui::GetIO().Fonts->TexID;
    for (int n = 0; n < data->CmdListsCount; ++n) {
        ImVector<ImDrawCmd>& cmds = data->CmdLists[n]->CmdBuffer;
        // Lists that use nothing but the atlas are the common case and are left untouched, without
        // building a copy.
        bool any = false;
        for (const ImDrawCmd& c : cmds)
            if (!c.UserCallback && c.TextureId != font) any = true;
        if (!any) continue;
        ImVector<ImDrawCmd> out;
        out.reserve(cmds.Size + 8);
        // What will be bound when the backend reaches this point of the list. Each list may start
        // from the atlas because the previous one ends by restoring it.
        const VulkanTexture* bound = nullptr;  // nullptr: the font atlas
        // Copies an existing command to keep its clip rectangle and offsets, then turns it into a
        // callback that draws nothing. `like` may refer to the last entry of `out`, as it is
        // copied before push_back can move the storage.
        auto push_switch = [&](const ImDrawCmd& like, const VulkanTexture* to) {
            ImDrawCmd cb = like;
            cb.ElemCount = 0;
            cb.UserCallback = to ? bind_image_set : ImDrawCallback_ResetRenderState;
            cb.UserCallbackData = const_cast<VulkanTexture*>(to);
            out.push_back(cb);
            bound = to;
        };
        for (const ImDrawCmd& c : cmds) {
            // Callbacks already in the list keep their place. A render-state reset among them
            // rebinds the atlas, so the record of what is bound has to follow, or the next image
            // would go without its bind.
            if (c.UserCallback) {
                out.push_back(c);
                if (c.UserCallback == ImDrawCallback_ResetRenderState) bound = nullptr;
                continue;
            }
            const VulkanTexture* want = nullptr;
            if (c.TextureId != font) {
                auto it = textures_.find(c.TextureId);
                if (it == textures_.end()) continue;
                want = it->second.get();
            }
            // Only a change of texture costs a bind; consecutive commands with the same image
            // share one.
            if (want != bound) push_switch(c, want);
            out.push_back(c);
        }
        // Otherwise the next list, which assumes the atlas, would sample the last image for its
        // text. `out` cannot be empty here, since `bound` is only set after a push.
        if (bound) push_switch(out.back(), nullptr);
        // Replaces the commands in ImGui's own draw list, so both the capture and the window's
        // draw see the added binds.
        cmds.swap(out);
    }
}

// Needs a size of at least 1 by 1, which render checks first. The helper also makes a new render
// pass, but the backend's pipeline stays usable with it because the surface format and sample
// count do not change.
void VulkanDevice::resize_swapchain(int w, int h) {
    ImGui_ImplVulkan_SetMinImageCount(min_images_);
    ImGui_ImplVulkanH_CreateOrResizeWindow(instance_, physical_, device_, &wd_, family_, nullptr, w, h, min_images_);
    // The frames and semaphores are new, and there may be fewer of them, so an old index could
    // point past the end.
    wd_.FrameIndex = 0;
    wd_.SemaphoreIndex = 0;
    swap_w_ = w;
    swap_h_ = h;
    rebuild_ = false;
}

// Swapchain images can only be drawn into (ImGui's helper makes them colour
// attachments alone), not copied out. For the window's image the frame is
// drawn a second time, from the same draw lists and clear colour, into an
// image of the swapchain's format that can be copied: its render pass differs
// from the window's only in the final layout, so the backend's pipeline draws
// into it unchanged and the pixels are the ones presented.
std::expected<RgbaImage, std::string> VulkanDevice::capture_frame(ImDrawData* data, const std::array<float, 4>& c,
                                                                  int w, int h) {
    // The copy yields the raw bytes of the image, so the format decides the order in which the
    // channels lie in memory. The sRGB formats share the order of their plain counterparts.
    const VkFormat format = wd_.SurfaceFormat.format;
    ChannelOrder order = ChannelOrder::Rgba;
    switch (format) {
    case VK_FORMAT_R8G8B8A8_UNORM:
    case VK_FORMAT_R8G8B8A8_SRGB: order = ChannelOrder::Rgba; break;
    case VK_FORMAT_B8G8R8A8_UNORM:
    case VK_FORMAT_B8G8R8A8_SRGB: order = ChannelOrder::Bgra; break;
    case VK_FORMAT_R8G8B8_UNORM: order = ChannelOrder::Rgb; break;
    case VK_FORMAT_B8G8R8_UNORM: order = ChannelOrder::Bgr; break;
    default: return std::unexpected("the window's pixel format (" + surface_format_name(format) + ") cannot be read");
    }
    const VkDeviceSize bytes =
        static_cast<VkDeviceSize>(w) * static_cast<VkDeviceSize>(h) * static_cast<VkDeviceSize>(bytes_per_pixel(order));

    // The extra draw refills the backend's vertex buffers, which frames in
    // flight may still read.
    vkDeviceWaitIdle(device_);

    // Declared before the cleanup object, which refers to them. Locals are destroyed in reverse
    // order, so they still exist when it runs.
    VkRenderPass pass = VK_NULL_HANDLE;
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory image_memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory buffer_memory = VK_NULL_HANDLE;
    // Runs on each way out of the function, success included, and skips what was not made. The
    // order goes from the framebuffer down to the memory it rests on.
    struct Cleanup {
        std::function<void()> run;
        ~Cleanup() { run(); }
    } cleanup{[&] {
        if (framebuffer) vkDestroyFramebuffer(device_, framebuffer, nullptr);
        if (view) vkDestroyImageView(device_, view, nullptr);
        if (image) vkDestroyImage(device_, image, nullptr);
        if (image_memory) vkFreeMemory(device_, image_memory, nullptr);
        if (buffer) vkDestroyBuffer(device_, buffer, nullptr);
        if (buffer_memory) vkFreeMemory(device_, buffer_memory, nullptr);
        if (pass) vkDestroyRenderPass(device_, pass, nullptr);
    }};

    VkAttachmentDescription attachment{};
    attachment.format = format;
    attachment.samples = VK_SAMPLE_COUNT_1_BIT;
    attachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachment.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    // The render pass leaves the image ready to be copied from, so no separate layout change is
    // needed afterwards.
    attachment.finalLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    VkAttachmentReference color{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &color;
    // The same dependency as the window's pass: compatible passes must match.
    VkSubpassDependency dependency{};
    dependency.srcSubpass = VK_SUBPASS_EXTERNAL;
    dependency.dstSubpass = 0;
    dependency.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependency.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependency.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    VkRenderPassCreateInfo pi{};
    pi.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    pi.attachmentCount = 1;
    pi.pAttachments = &attachment;
    pi.subpassCount = 1;
    pi.pSubpasses = &subpass;
    pi.dependencyCount = 1;
    pi.pDependencies = &dependency;
    if (VkResult r = vkCreateRenderPass(device_, &pi, nullptr, &pass); r != VK_SUCCESS) {
        pass = VK_NULL_HANDLE;
        return std::unexpected(vk_failure("could not prepare the copy", r));
    }

    const VkExtent3D extent{static_cast<uint32_t>(w), static_cast<uint32_t>(h), 1};
    if (auto made = make_image(format, extent.width, extent.height,
                               VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, image, image_memory,
                               view);
        !made) {
        switch (made.error().step) {
        case MakeFailure::Object:
            return std::unexpected(vk_failure("no image to draw the copy into", made.error().result));
        case MakeFailure::NoMemoryType: return std::unexpected(std::string("no Vulkan memory for the copy"));
        case MakeFailure::Memory: return std::unexpected(vk_failure("no Vulkan memory for the copy", made.error().result));
        }
    }
    VkFramebufferCreateInfo fi{};
    fi.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    fi.renderPass = pass;
    fi.attachmentCount = 1;
    fi.pAttachments = &view;
    fi.width = static_cast<uint32_t>(w);
    fi.height = static_cast<uint32_t>(h);
    fi.layers = 1;
    if (VkResult r = vkCreateFramebuffer(device_, &fi, nullptr, &framebuffer); r != VK_SUCCESS) {
        framebuffer = VK_NULL_HANDLE;
        return std::unexpected(vk_failure("no image to draw the copy into", r));
    }

    // Cached memory comes first because the CPU reads the whole frame from it, and reading
    // uncached memory is slow. The plain kind is the fallback.
    const VkMemoryPropertyFlags readable = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    if (auto made = make_buffer(bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                {readable | VK_MEMORY_PROPERTY_HOST_CACHED_BIT, readable}, buffer, buffer_memory);
        !made) {
        if (made.error().step == MakeFailure::NoMemoryType)
            return std::unexpected(std::string("no Vulkan memory the copy can be read from"));
        return std::unexpected(vk_failure("no Vulkan memory for the copy", made.error().result));
    }

    auto drawn = submit_once([&](VkCommandBuffer cmd) {
        VkClearValue clear{};
        std::copy(c.begin(), c.end(), clear.color.float32);
        VkRenderPassBeginInfo rp{};
        rp.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
        rp.renderPass = pass;
        rp.framebuffer = framebuffer;
        rp.renderArea.extent = {static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
        rp.clearValueCount = 1;
        rp.pClearValues = &clear;
        vkCmdBeginRenderPass(cmd, &rp, VK_SUBPASS_CONTENTS_INLINE);
        // Set just around the backend's call, as its callbacks run inside it and need to know
        // which buffer is being recorded.
        recording_commands = cmd;
        image_pipeline_layout = pipeline_layout_;
        ImGui_ImplVulkan_RenderDrawData(data, cmd);
        recording_commands = VK_NULL_HANDLE;
        vkCmdEndRenderPass(cmd);

        VkImageMemoryBarrier to_copy{};
        to_copy.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        to_copy.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
        to_copy.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
        // Both layouts are the same since the render pass has already changed it. The barrier is
        // here for the order: the copy must not read before the colour writes are finished and
        // visible.
        to_copy.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        to_copy.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        to_copy.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        to_copy.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        to_copy.image = image;
        to_copy.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                             nullptr, 0, nullptr, 1, &to_copy);
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = extent;
        vkCmdCopyImageToBuffer(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1, &region);
        // Makes the copied bytes visible to the CPU. Waiting for the queue alone does not promise
        // that.
        VkBufferMemoryBarrier to_host{};
        to_host.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
        to_host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        to_host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
        to_host.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        to_host.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        to_host.buffer = buffer;
        to_host.size = VK_WHOLE_SIZE;
        vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1,
                             &to_host, 0, nullptr);
    });
    if (!drawn) return std::unexpected(drawn.error());

    void* mapped = nullptr;
    if (VkResult r = vkMapMemory(device_, buffer_memory, 0, bytes, 0, &mapped); r != VK_SUCCESS)
        return std::unexpected(vk_failure("the copy could not be read", r));
    // The copy was asked for tightly packed rows, so a row is just its pixels: a width of 1920 at
    // four bytes per pixel gives 7680.
    const size_t stride = static_cast<size_t>(w) * bytes_per_pixel(order);
    // Must come before the unmap, because it reads from the mapped pointer.
    RgbaImage out = opaque_image_from({static_cast<const uint8_t*>(mapped), w, h, stride, order, false});
    vkUnmapMemory(device_, buffer_memory);
    return out;
}

// Draws one frame and presents it. `capture` may be null; if it is given, it is filled only when
// the capture succeeds and is left as it was when the function returns early or the copy fails, so
// the caller can tell by its contents. A failed capture does not stop the frame from being shown.
void VulkanDevice::render(ImDrawData* data, const std::array<float, 4>& c, RgbaImage* capture) {
    int w = 0, h = 0;
    drawable_size(w, h);
    if (w <= 0 || h <= 0 || !backend_started_) return;  // minimised: nothing to draw into
    // Done before the image is acquired, as a rebuild replaces the swapchain and its semaphores.
    if (rebuild_ || w != swap_w_ || h != swap_h_) resize_swapchain(w, h);
    if (wd_.Swapchain == VK_NULL_HANDLE || wd_.ImageCount == 0) return;
    // Has to come before the capture, so that the extra draw has the image binds as well.
    bind_images(data);
    if (capture) {
        auto image = capture_frame(data, c, w, h);
        if (image) *capture = std::move(*image);
        else std::fprintf(stderr, "vandrel: the window's pixels could not be read: %s\n", image.error().c_str());
    }

    // Semaphores have an index of their own because the image's index is not known until the
    // acquire returns, and the acquire already needs a semaphore to signal.
    VkSemaphore acquired = wd_.FrameSemaphores[wd_.SemaphoreIndex].ImageAcquiredSemaphore;
    VkSemaphore finished = wd_.FrameSemaphores[wd_.SemaphoreIndex].RenderCompleteSemaphore;
    VkResult r = vkAcquireNextImageKHR(device_, wd_.Swapchain, UINT64_MAX, acquired, VK_NULL_HANDLE, &wd_.FrameIndex);
    // No image was acquired and the semaphore was not signalled, so the same pair can be used
    // again. This frame is skipped and the next render rebuilds.
    if (r == VK_ERROR_OUT_OF_DATE_KHR) {
        rebuild_ = true;
        return;
    }
    // An image was acquired all the same, so it is drawn and presented, and the rebuild waits for
    // the next frame.
    if (r == VK_SUBOPTIMAL_KHR) rebuild_ = true;
    else if (r != VK_SUCCESS) return report_backend_result(r);

    ImGui_ImplVulkanH_Frame& fd = wd_.Frames[wd_.FrameIndex];
    // The last frame drawn into this image may still be running, and its command buffer cannot be
    // reset before it ends. The fence is reset only now that a submission will follow, because the
    // paths that return above leave it signalled for the next wait.
    vkWaitForFences(device_, 1, &fd.Fence, VK_TRUE, UINT64_MAX);
    vkResetFences(device_, 1, &fd.Fence);
    vkResetCommandPool(device_, fd.CommandPool, 0);
    VkCommandBufferBeginInfo bi{};
    bi.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(fd.CommandBuffer, &bi);

    VkClearValue clear{};
    std::copy(c.begin(), c.end(), clear.color.float32);
    VkRenderPassBeginInfo rp{};
    rp.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    rp.renderPass = wd_.RenderPass;
    rp.framebuffer = fd.Framebuffer;
    // The size the helper settled on, since the surface can dictate an extent other than the one
    // asked for.
    rp.renderArea.extent = {static_cast<uint32_t>(wd_.Width), static_cast<uint32_t>(wd_.Height)};
    rp.clearValueCount = 1;
    rp.pClearValues = &clear;
    vkCmdBeginRenderPass(fd.CommandBuffer, &rp, VK_SUBPASS_CONTENTS_INLINE);
    recording_commands = fd.CommandBuffer;
    image_pipeline_layout = pipeline_layout_;
    ImGui_ImplVulkan_RenderDrawData(data, fd.CommandBuffer);
    recording_commands = VK_NULL_HANDLE;
    vkCmdEndRenderPass(fd.CommandBuffer);
    vkEndCommandBuffer(fd.CommandBuffer);

    // Only writing colour has to wait until the image is really available; earlier stages, such as
    // the vertex work, may already start.
    const VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    VkSubmitInfo si{};
    si.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    si.waitSemaphoreCount = 1;
    si.pWaitSemaphores = &acquired;
    si.pWaitDstStageMask = &wait_stage;
    si.commandBufferCount = 1;
    si.pCommandBuffers = &fd.CommandBuffer;
    si.signalSemaphoreCount = 1;
    si.pSignalSemaphores = &finished;
    // The fence signals when this frame is drawn, which is what the wait above relies on when the
    // same image comes round again.
    if (VkResult s = vkQueueSubmit(queue_, 1, &si, fd.Fence); s != VK_SUCCESS) return report_backend_result(s);

    VkPresentInfoKHR pi{};
    pi.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    // Presentation waits on the GPU for the drawing to end, so the CPU need not.
    pi.waitSemaphoreCount = 1;
    pi.pWaitSemaphores = &finished;
    pi.swapchainCount = 1;
    pi.pSwapchains = &wd_.Swapchain;
    pi.pImageIndices = &wd_.FrameIndex;
    r = vkQueuePresentKHR(queue_, &pi);
    if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR) rebuild_ = true;
    else if (r != VK_SUCCESS) report_backend_result(r);
    // Moves on whatever the present returned, because this pair has been used by the submission.
    // With three images the index runs 0, 1, 2, 0.
    wd_.SemaphoreIndex = (wd_.SemaphoreIndex + 1) % wd_.ImageCount;
    // A latency of one frame: the next frame starts once this one is drawn.
    if (latency_ <= 1) vkWaitForFences(device_, 1, &fd.Fence, VK_TRUE, UINT64_MAX);
}

}  // namespace

// Lists adapters without a window, using a temporary instance. With no surface to test against, it
// can include adapters that start would leave out, so an index into this list need not match one
// offered to choose_adapter. Having no adapter gives an empty list, not an error.
std::expected<std::vector<AdapterReport>, std::string> vulkan_adapters() {
    const uint32_t api = instance_api_version();
    VkInstance instance = VK_NULL_HANDLE;
    if (VkResult r = create_instance({}, api, &instance); r != VK_SUCCESS)
        return std::unexpected(vk_failure("could not start Vulkan", r));
    std::vector<AdapterReport> out;
    for (VkPhysicalDevice pd : physical_devices(instance)) out.push_back(describe_adapter(pd, api));
    vkDestroyInstance(instance, nullptr);
    return out;
}

// Hands out a device only when it is fully started. If start fails, the half-built object is
// destroyed on return, and its destructor frees what had been made.
std::expected<std::unique_ptr<GpuDevice>, std::string> vulkan_create(SDL_Window* window, const GpuOptions& options) {
    auto device = std::make_unique<VulkanDevice>(window, options);
    if (auto started = device->start(options); !started) return std::unexpected(started.error());
    return device;
}

}  // namespace vandrel::gui
